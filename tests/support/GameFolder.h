#pragma once
// A game folder of its own under the test programs' folder: a game program
// with the module beside it, plug-ins in plugins\ listed in plugins.ini, the
// module's effects, and files the test writes. Programs are started in it
// with their output collected; the folder is removed at the end.

#include <string>
#include <vector>

namespace nexil {
namespace test {

struct GameRun {
    unsigned long exitCode = 0xFFFFFFFF;
    bool finished = false; // ended by itself within the time allowed
    std::vector<std::string> output;
};

class GameFolder {
public:
    // `name`: the folder's name under the test programs' folder.
    explicit GameFolder(const std::string& name);
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // Copies a file of the test programs' folder into the game folder
    // (into plugins\ and listed in plugins.ini for AddPlugin).
    bool AddProgram(const std::string& file);
    bool AddPlugin(const std::string& file);
    void Write(const std::string& relativePath, const std::string& bytes) const;
    std::string Read(const std::string& relativePath) const;
    void Remove(const std::string& relativePath) const;

    GameRun Start(const std::string& program, const std::string& args, unsigned timeoutMs = 60000) const;

    const std::string& Path() const { return folder_; }
    bool Ready() const { return ready_; }

private:
    std::string bin_, folder_;
    std::vector<std::string> plugins_;
    bool ready_ = false;
};

// The folder of the running test program.
std::string BinFolder();

std::vector<std::string> SplitLines(const std::string& text);
// The text after `prefix` on the first line starting with it, or "".
std::string After(const std::vector<std::string>& lines, const std::string& prefix);
// Every line starting with `prefix`, the prefix taken off.
std::vector<std::string> AllAfter(const std::vector<std::string>& lines, const std::string& prefix);

} // namespace test
} // namespace nexil
