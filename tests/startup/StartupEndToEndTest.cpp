// The module as the game loads it: the stand-in host (and its companion
// named like the script compiler) started in a game folder of its own, with
// the module beside it and a probe plug-in watching from inside.
#include "startup/StartupRules.h"
#include "tests/support/BedTime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTree.h"
#include "tests/support/GameFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nexil::test::After;

// Binary mode keeps CR LF pairs and every byte as stored, which the cache comparison relies on. A
// file that cannot be opened gives an empty string, not an error, so a run in which no probe log
// was written simply has nothing to split into lines.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whole lines must match: "init" does not count "at-init IInput absent". The tests compare the
// result with 1 rather than ask for presence, so an event logged twice fails as well.
int Count(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l == line ? 1 : 0;
    return n;
}

// What a message box of the child said before it was answered.
struct Dialog {
    // Set for the first box only. StartAnswering neither records nor answers a later one, so a
    // child that shows a second box stays open until the time limit.
    bool seen = false;
    std::wstring caption, text;
};

struct ChildRun {
    // Stays 0xFFFFFFFF when the program could not be started. A child ended at the time limit
    // reports 99, so a test expecting 0 catches both.
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> output;
    std::vector<std::string> probe;
    Dialog dialog;
};

// Passed through EnumWindows by address: the process id goes in, the window comes out. `found`
// must start as null, because the callback writes it only on a match.
struct DialogSearch {
    DWORD process;
    HWND found;
};

// Sees top-level windows of every process, hence the process id check. Returning FALSE ends the
// enumeration at the first match; TRUE goes on to the next window.
BOOL CALLBACK FindDialog(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<DialogSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof(cls));
    // "#32770" is the window class the system gives dialogs, message boxes among them. One not yet
    // visible is passed over and found on a later poll.
    if (pid == search->process && std::string(cls) == "#32770" && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Names and contents of the files directly in `folder`.
std::vector<std::pair<std::string, std::string>> FilesIn(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A missing folder gives the same empty list as an empty one, so a caller that needs files has
    // to check for that itself.
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.emplace_back(found.cFileName, ReadWholeFile(folder + "\\" + found.cFileName));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The order of a directory search depends on the file system. Sorting by name makes two
    // listings of the same folder comparable with ==.
    std::sort(files.begin(), files.end());
    return files;
}

// Starts `program` in `folder`, answers a message box with OK, collects its
// output and the probe's log.
ChildRun StartAnswering(const std::string& folder, const char* program, const std::string& args)
{
    ChildRun run;
    // Several tests run the program repeatedly in one folder. Without this, a run whose bootstrap
    // never happens would show the probe lines of the run before it.
    DeleteFileA((folder + "\\startup_probe.log").c_str());
    testsupport::ChildProcess child;
    if (!child.Start(folder, program, args))
        return run;
    // Counts only the nominal 50 ms waits, not the time spent looking for windows, so the real
    // limit is somewhat longer. At a bed factor of 1 this is 1200 rounds, at a factor of 4 it is
    // 4800.
    for (DWORD waited = 0; waited < testsupport::BedMs(60000); waited += 50) {
        // The wait is also the pause between two looks for a message box, and it returns early
        // when the child ends.
        if (child.Wait(50))
            break;
        DialogSearch search = {child.Id(), nullptr};
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found && !run.dialog.seen) {
            // One buffer serves caption and text in turn, so the caption is copied out before the
            // second read. Either is cut at 511 characters.
            wchar_t text[512] = {};
            GetWindowTextW(search.found, text, 512);
            run.dialog.caption = text;
            GetDlgItemTextW(search.found, 0xFFFF, text, 512);
            run.dialog.text = text;
            run.dialog.seen = true;
            // The command that pressing OK would send. It is posted, not sent, so the test does
            // not block on the child's message handling and goes on waiting for its exit.
            PostMessageW(search.found, WM_COMMAND, IDOK, 0);
        }
    }
    // Must come before Output(): Finish waits for the thread that reads the pipe, and until then
    // the output may be incomplete. It also ends a child that outlasted the loop.
    run.exitCode = child.Finish();
    run.output = nexil::test::SplitLines(child.Output());
    run.probe = nexil::test::SplitLines(ReadWholeFile(folder + "\\startup_probe.log"));
    return run;
}

// The game folder with the stand-in host, its companion named like the
// script compiler and the probe plug-in.
class InGameFolder : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use game_ without
    // checking it.
    void SetUp() override
    {
        game_.reset(new nexil::test::GameFolder("e2e_game"));
        ASSERT_TRUE(game_->Ready());
        for (const char* file : {"standin_host.exe", "ScriptCompiler.exe"})
            ASSERT_TRUE(game_->AddProgram(file)) << file;
        ASSERT_TRUE(game_->AddPlugin("startup_probe.dll"));
    }
    void TearDown() override { game_.reset(); }

    ChildRun Start(const char* program, const std::string& args)
    {
        return StartAnswering(game_->Path(), program, args);
    }

    std::unique_ptr<nexil::test::GameFolder> game_;
};

// Accepts a leading 0x and stops at the first character that is no hex digit. Empty text gives 0,
// so a missing log line shows up as style 0. The unsigned conversion is needed for values with the
// top bit set, such as 0x90010000.
DWORD ParseHex(const std::string& text)
{
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16));
}

const DWORD kMaximizeBox = 0x00010000, kClipChildren = 0x02000000, kClipSiblings = 0x04000000;
// The host asks for WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX.
const DWORD kHostRequest = 0x90010000;

TEST_F(InGameFolder, TheGameStartsTheComponentGraphAndShutsItDown)
{
    const ChildRun run = Start("standin_host.exe", "--scene input --frames 5 --size 640x480");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.dialog.seen);
    const std::vector<std::string>& p = run.probe;
    ASSERT_FALSE(p.empty()) << "the probe plug-in was not initialised";

    // Main window: maximize box toggled, both clip bits set, nothing else changed.
    const DWORD style = ParseHex(After(run.output, "host: window style "));
    // By the rule above, 0x90010000 becomes 0x96000000: the maximize bit goes and 0x02000000 and
    // 0x04000000 come in. The expected value is taken from the start-up rule itself, so this
    // checks that the rule is applied to the real window, not the rule's own numbers.
    EXPECT_EQ(style, startup::MainWindowStyle(kHostRequest)) << std::hex << style;
    EXPECT_EQ(ParseHex(After(p, "main-window ")), style);

    // Services: the device context before plug-ins, the rest in bootstrap order.
    EXPECT_EQ(Count(p, "init"), 1) << "one bootstrap, for the main window only";
    // Each service is logged as present or absent at the moment the plug-in is initialised, which
    // fixes the plug-in's place in the start-up order.
    EXPECT_EQ(Count(p, "at-init ID3D9Context present"), 1);
    EXPECT_EQ(Count(p, "at-init IWidescreen absent"), 1);
    EXPECT_EQ(Count(p, "at-init IInput absent"), 1);
    EXPECT_EQ(Count(p, "at-init Intro absent"), 1);
    // Kept in the order logged, so the comparison checks sequence as well as content. ID3D9Context
    // is not expected here because it is already present at init.
    std::vector<std::string> added;
    for (const std::string& line : p)
        if (line.compare(0, 12, "service-add ") == 0)
            added.push_back(line.substr(12));
    EXPECT_EQ(added, (std::vector<std::string>{"IWidescreen", "IInput", "Intro"}));

    // The interceptions and the window procedure's detour are in place.
    for (const char* entry : {"ExitProcess", "RegisterClassExA", "CreateWindowExA", "DirectInputCreateA",
                              "DirectInputCreateEx", "CoCreateInstance", "game-window-procedure"})
        EXPECT_EQ(Count(p, std::string("entry ") + entry + " detoured"), 1) << entry;

    // Windows that are not the main window come out as asked.
    for (const char* which : {"other-class", "game-class-by-atom", "game-class-style-0"}) {
        // The rest of the line reads like "0x90010000 got 0x90010000": the first ten characters
        // are the requested style, and skipping the five of " got " leads to the second.
        const std::string line = After(p, std::string("window ") + which + " requested ");
        ASSERT_FALSE(line.empty()) << which;
        const DWORD requested = ParseHex(line.substr(0, 10));
        const DWORD got = ParseHex(line.substr(line.find(" got ") + 5));
        // Only the bits that tell interception apart are compared, not the whole style, because
        // the system adds WS_CLIPSIBLINGS to top-level windows on its own.
        EXPECT_EQ(got & kMaximizeBox, requested & kMaximizeBox) << which;
        EXPECT_EQ(got & kClipChildren, 0u) << which;
    }

    // The forwarded enumeration is the system library's.
    const std::string module = After(p, "enumerate module hr ");
    const std::string system = After(p, "enumerate system hr ");
    // Two missing lines would compare equal, so one side must be shown to exist first. The checks
    // after the comparison rule out a matching failure and two matching empty enumerations.
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(module, system);
    EXPECT_EQ(module.compare(0, 10, "0x00000000"), 0) << module;
    EXPECT_EQ(module.find(" count 0 "), std::string::npos) << module;

    // The game's DirectInput devices go through the wrappers (the platform
    // answers a 16-byte mouse read with DIERR_INVALIDPARAM).
    EXPECT_EQ(After(run.output, "input: 16-byte mouse read hr="), "0xFFFFFFFF");
    // One read per device for each of the five frames requested with --frames 5, all successful.
    EXPECT_EQ(After(run.output, "input: frames "), "5 keyboard reads ok 5 mouse reads ok 5");

    // Exit: UninitPlugin after the services were released.
    ASSERT_EQ(Count(p, "uninit"), 1);
    EXPECT_EQ(Count(p, "at-uninit ID3D9Context absent"), 1);
    EXPECT_EQ(Count(p, "at-uninit IWidescreen absent"), 1);
    EXPECT_EQ(Count(p, "at-uninit IInput absent"), 1);
    EXPECT_EQ(Count(p, "at-uninit Intro absent"), 1);
    EXPECT_EQ(p.back().compare(0, 10, "at-uninit "), 0) << "nothing after the teardown";
}

TEST_F(InGameFolder, TheWidescreenServiceReadsTheGamesSettings)
{
    // The host is given --size 640x480 in both cases, so 1024x768 in the first can only come from
    // config.ini. The doubled space before 768 checks that the separator may be longer than one
    // blank.
    struct Case {
        const char* config; // null: no config.ini
        const char* args;
        const char* expected;
    } cases[] = {
        {"Width 1024\r\nHeight  768\r\n", "w", "widescreen 1024x768 full-screen no version 0.00.0"},
        {nullptr, "", "widescreen 640x480 full-screen yes version 0.00.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The cases share one folder, so the file of the previous case must go before the case
        // that expects none.
        game_->Remove("config.ini");
        if (c.config)
            game_->Write("config.ini", c.config);
        const ChildRun run =
            Start("standin_host.exe", std::string("--scene blank --frames 2 --size 640x480 ") + c.args);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(Count(run.probe, c.expected), 1);
    }
}

TEST_F(InGameFolder, TheScriptCompilerGetsNothing)
{
    const ChildRun run = Start("ScriptCompiler.exe", "--scene input --frames 3 --size 640x480");
    EXPECT_EQ(run.exitCode, 0u);
    const DWORD style = ParseHex(After(run.output, "host: window style "));
    // The requested bit survives here, whereas the main window of standin_host.exe loses it to the
    // toggle.
    EXPECT_EQ(style & kMaximizeBox, kMaximizeBox) << "CreateWindowExA is not intercepted";
    EXPECT_EQ(style & kClipChildren, 0u);
    EXPECT_TRUE(run.probe.empty()) << "no bootstrap, no plug-ins";
    EXPECT_NE(After(run.output, "input: 16-byte mouse read hr="), "0xFFFFFFFF") << "DirectInput not wrapped";
}

TEST_F(InGameFolder, ScriptEngineCheck)
{
    // Taken from the start-up rules, so the two boundary cases move along if the scanned size
    // changes.
    const size_t scanned = startup::kScriptEngineScanSize;
    struct Case {
        const char* what;
        bool present;
        size_t size, markerAt;
        bool passes;
    } cases[] = {
        {"no AsEngine.dll", false, 0, 0, true},
        {"marker at the start", true, 4096, 16, true},
        {"marker ending at the last scanned byte", true, scanned + 64, scanned - 12, true},
        {"marker straddling the scanned part", true, scanned + 64, scanned - 11, false},
        {"no marker", true, 8192, std::string::npos, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_->Remove("AsEngine.dll");
        if (c.present) {
            // The filler cannot form the marker by itself. The marker has 12 characters: placed at
            // scanned - 12 it ends on index scanned - 1, the last one read; at scanned - 11 its
            // final character lies on index scanned, just outside. The 64 extra bytes make the
            // file reach beyond the limit in both cases.
            std::string bytes(c.size, 'x');
            if (c.markerAt != std::string::npos)
                bytes.replace(c.markerAt, 12, "int GetSpeed");
            game_->Write("AsEngine.dll", bytes);
        }
        const ChildRun run = Start("standin_host.exe", "--scene blank --frames 2 --size 640x480");
        // Holds for the refused cases too: once the box is answered the process ends normally, so
        // the exit code alone does not tell a refusal from a run.
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.dialog.seen, !c.passes);
        EXPECT_EQ(!run.probe.empty(), c.passes) << "the bootstrap runs only after a passed check";
        EXPECT_EQ(!After(run.output, "host: window style ").empty(), c.passes) << "the game never starts";
        if (!c.passes) {
            // Caption and text are compared in full, so a change of wording in the module has to
            // be made here as well.
            EXPECT_EQ(run.dialog.caption, L"\u9519\u8BEF");
            EXPECT_EQ(run.dialog.text,
                      L"\u8BE5\u7248\u672C\u56FE\u50CF\u8865\u4E01\u4E0D\u652F\u6301"
                      L"1.8.0\u6216\u4EE5\u4E0B\u7684As\u811A\u672C\u5F15\u64CE\uFF0C");
        }
    }
}

// The module as dist/ ships it (laid out by cmake --install, as make does),
// with the stand-in host beside it: nothing else is added. Wine's D3DX cannot
// compile effect source, so the anti-aliasing effect the device context loads
// at start-up must come from the shipped compiled effects.
class ShippedGameFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string bin = nexil::test::BinFolder();
        folder_ = bin + "\\shipped_game";
        // Clears what an interrupted earlier run left, so the copy holds nothing but the installed
        // layout and the host.
        nexil::test::RemoveTree(folder_);
        const std::string dist = bin + "\\..\\dist_check";
        ASSERT_NE(GetFileAttributesA((dist + "\\ddraw.dll").c_str()), INVALID_FILE_ATTRIBUTES)
            << "no installed layout at " << dist << " (the test win.dist_layout makes it)";
        ASSERT_TRUE(nexil::test::CopyTree(dist, folder_));
        ASSERT_TRUE(CopyFileA((bin + "\\standin_host.exe").c_str(), (folder_ + "\\standin_host.exe").c_str(), FALSE));
        cache_ = folder_ + "\\nexil_assets\\shaders\\cache";
        // Taken before any program has run in the folder. The tests compare the cache with this
        // listing or delete files by its names.
        shipped_ = FilesIn(cache_);
    }
    void TearDown() override { nexil::test::RemoveTree(folder_); }

    void Write(const std::string& relativePath, const std::string& bytes) const
    {
        std::ofstream out(folder_ + "\\" + relativePath, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ChildRun Start(const char* program, const std::string& args) { return StartAnswering(folder_, program, args); }

    std::string folder_, cache_;
    std::vector<std::pair<std::string, std::string>> shipped_;
};

TEST_F(ShippedGameFolder, StartsWithTheShippedCompiledEffects)
{
    // Without this an absent cache folder would pass the later comparison as empty against empty.
    ASSERT_FALSE(shipped_.empty()) << "dist/ ships compiled effects";
    struct Case {
        const char* what;
        const char* config;  // nexil_assets\config.json, null: as shipped
        const char* gameIni; // config.ini, null: none (640x480)
    } cases[] = {
        {"as shipped", nullptr, nullptr},
        {"level 2 (high)", "{\"main\": {\"smaaLevel\": \"2\"}}", nullptr},
        {"level 3 (ultra) at 1024x768", "{\"main\": {\"smaaLevel\": \"3\"}}", "Width 1024\r\nHeight 768\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed before each case, so no setting carries over from the previous
        // one.
        DeleteFileA((folder_ + "\\nexil_assets\\config.json").c_str());
        DeleteFileA((folder_ + "\\config.ini").c_str());
        if (c.config)
            Write("nexil_assets\\config.json", c.config);
        if (c.gameIni)
            Write("config.ini", c.gameIni);
        const ChildRun run = Start("standin_host.exe", "--scene 2d --frames 10 --size 640x480");
        EXPECT_FALSE(run.dialog.seen) << "message box: " << std::string(run.dialog.text.begin(), run.dialog.text.end());
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(Count(run.output, "host: done (0)"), 1);
        // Guards against a run on the system's own ddraw.dll, which could succeed without showing
        // anything about the shipped module.
        EXPECT_NE(After(run.output, "host: ddraw module: ").find("(module)"), std::string::npos) << "ran on the module";
        // Names and contents are both compared, so an effect added, rewritten or removed during
        // the run fails the case.
        EXPECT_EQ(FilesIn(cache_), shipped_) << "the cache is only read";
    }
}

TEST_F(ShippedGameFolder, ShipsTheComboPicturesAndThePoseMap)
{
    struct Picture {
        std::string name;
        uint32_t width, height;
    };
    std::vector<Picture> pictures = {{"fire", 256, 128}};
    for (int digit = 0; digit < 10; ++digit)
        pictures.push_back({"combo" + std::to_string(digit), 64, 64});
    for (const Picture& p : pictures) {
        std::ifstream in(folder_ + "\\nexil_assets\\combo\\" + p.name + ".png", std::ios::binary);
        // Enough of a PNG to reach its size: 8 bytes of signature, 4 of chunk length, 4 of chunk
        // type, then width at offset 16 and height at offset 20.
        std::string head(24, '\0');
        ASSERT_TRUE(in.read(&head[0], 24)) << p.name << ".png is shipped";
        EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1A\n") << p.name;
        EXPECT_EQ(head.substr(12, 4), "IHDR") << p.name;
        // PNG stores numbers with the highest byte first, so 00 00 01 00 gives 256. The cast to
        // unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
        const auto big = [&head](size_t at) {
            return static_cast<uint32_t>(static_cast<unsigned char>(head[at])) << 24 |
                static_cast<uint32_t>(static_cast<unsigned char>(head[at + 1])) << 16 |
                static_cast<uint32_t>(static_cast<unsigned char>(head[at + 2])) << 8 |
                static_cast<uint32_t>(static_cast<unsigned char>(head[at + 3]));
        };
        EXPECT_EQ(big(16), p.width) << p.name;
        EXPECT_EQ(big(20), p.height) << p.name;
    }
    std::ifstream poseMap(folder_ + "\\nexil_assets\\PoseMap.txt", std::ios::binary);
    std::string mark(3, '\0');
    ASSERT_TRUE(poseMap.read(&mark[0], 3)) << "PoseMap.txt is shipped";
    EXPECT_EQ(mark, "\xEF\xBB\xBF") << "it starts with the byte-order mark";
}

TEST_F(ShippedGameFolder, WithoutCompiledEffectsTheCompileErrorIsShown)
{
    // Only the files go; the cache folder stays, so the module finds it present but empty.
    for (const auto& file : shipped_)
        ASSERT_TRUE(DeleteFileA((cache_ + "\\" + file.first).c_str()));
    const ChildRun run = Start("standin_host.exe", "--scene 2d --frames 10 --size 640x480");
    // Fatal, because the checks on the text below need a box that was really seen.
    ASSERT_TRUE(run.dialog.seen) << "Wine's D3DX cannot compile the effect source";
    EXPECT_FALSE(run.dialog.text.empty());
    EXPECT_NE(run.dialog.text.compare(0, 6, L"\u65e0\u6cd5\u6253\u5f00\u6587\u4ef6"), 0) << "the source was read";
    // The failed compile is not fatal to the game: after the box is answered the host still draws
    // its frames and ends normally.
    EXPECT_EQ(run.exitCode, 0u) << "the game goes on without anti-aliasing";
    EXPECT_EQ(Count(run.output, "host: done (0)"), 1);
    EXPECT_TRUE(FilesIn(cache_).empty()) << "nothing is stored for a failed compile";
}

} // namespace
