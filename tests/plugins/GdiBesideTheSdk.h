#pragma once

// True when GDI's CreateFont, the A/W macro, made a font in a source that
// includes the device context's SDK header before it.
bool CreateGdiFontBesideTheSdk();
