// The game's texts on the device: the queue the text hook fills, the font
// and the background vertex buffer it keeps in the device context's
// resource table, and the drawing over the finished frame.
#pragma once

#include "game/GameText.h"
#include "sdk/ID3D9Context.h"
#include "sdk/IContext.h"
#include "sdk/PluginHelpers.h"

class GameTextLayer {
public:
    explicit GameTextLayer(PluginSDK::IContext* context) : context_(context) {}
    // Gives the font and the vertex buffer back to the device context.
    ~GameTextLayer();
    GameTextLayer(const GameTextLayer&) = delete;
    GameTextLayer& operator=(const GameTextLayer&) = delete;

    GameTextQueue& Queue() { return queue_; }

    // The device exists: font and background vertex buffer are made.
    void OnDeviceInitialized();
    // Over the finished frame: a font the settings changed is made anew,
    // then the queue is drawn and emptied. Without a font the queue is
    // emptied undrawn, so it cannot pile up behind a font that failed.
    void OnAboutToPresent();

    int32_t FontId() const { return fontId_; }
    int32_t VertexBufferId() const { return vertexBufferId_; }
    // Texts drawn over the last frame.
    size_t LastDrawn() const { return lastDrawn_; }

private:
    void MakeFont();
    void ReleaseResources();

    PluginSDK::IContext* context_;
    // Held from the device's creation on: at teardown the context's registry
    // is gone before the services are released, and the resources must go
    // back to the table they came from.
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> deviceContext_;
    int32_t fontId_ = 0;
    int32_t vertexBufferId_ = 0;
    GameTextQueue queue_;
    TextDrawList drawList_;
    size_t lastDrawn_ = 0;
};
