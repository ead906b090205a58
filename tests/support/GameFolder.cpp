#include "tests/support/GameFolder.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileTree.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace nexil {
namespace test {

std::string BinFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

// bin_ is declared before folder_ and so is set first, which the initialiser of folder_ relies on.
GameFolder::GameFolder(const std::string& name) : bin_(BinFolder()), folder_(bin_ + "\\" + name)
{
    // Leftovers of an earlier run would make CreateDirectoryA fail, since it refuses a folder that
    // exists.
    RemoveTree(folder_);
    // The chain stops at the first failure; nexil_assets has to exist before the shaders go into
    // it, as CreateDirectoryA makes one level only.
    ready_ = CreateDirectoryA(folder_.c_str(), nullptr) &&
        CreateDirectoryA((folder_ + "\\nexil_assets").c_str(), nullptr) &&
        CreateDirectoryA((folder_ + "\\plugins").c_str(), nullptr) && AddProgram("ddraw.dll") &&
        // Prints the line that shows a program finished its shutdown.
        AddProgram("nexil_exitline.dll") &&
        // The device context loads its anti-aliasing effect at start-up.
        CopyTree(bin_ + "\\nexil_assets\\shaders", folder_ + "\\nexil_assets\\shaders");
}

GameFolder::~GameFolder()
{
    RemoveTree(folder_);
}

bool GameFolder::AddProgram(const std::string& file)
{
    return CopyFileA((bin_ + "\\" + file).c_str(), (folder_ + "\\" + file).c_str(), FALSE) != 0;
}

bool GameFolder::AddPlugin(const std::string& file)
{
    if (!CopyFileA((bin_ + "\\" + file).c_str(), (folder_ + "\\plugins\\" + file).c_str(), FALSE))
        return false;
    plugins_.push_back(file);
    // The whole list is rewritten on each call, numbered from 1 in the order added: after a.dll
    // and b.dll it holds Plugin1=a.dll and Plugin2=b.dll.
    std::string ini = "[Plugins]\r\n";
    for (size_t i = 0; i < plugins_.size(); ++i)
        ini += "Plugin" + std::to_string(i + 1) + "=" + plugins_[i] + "\r\n";
    Write("nexil_assets\\plugins.ini", ini);
    return true;
}

void GameFolder::Write(const std::string& relativePath, const std::string& bytes) const
{
    std::ofstream out(folder_ + "\\" + relativePath, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string GameFolder::Read(const std::string& relativePath) const
{
    std::ifstream in(folder_ + "\\" + relativePath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void GameFolder::Remove(const std::string& relativePath) const
{
    DeleteFileA((folder_ + "\\" + relativePath).c_str());
}

GameRun GameFolder::Start(const std::string& program, const std::string& args, unsigned timeoutMs) const
{
    GameRun run;
    testsupport::ChildProcess child;
    if (!child.Start(folder_, program, args))
        return run;
    run.finished = child.Wait(testsupport::BedMs(timeoutMs));
    run.exitCode = child.Finish();
    run.output = SplitLines(child.Output());
    return run;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at \n only, so "a\r\nb" would otherwise give "a\r" and "b".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string After(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "";
}

// A line equal to the prefix adds an empty string, while no match gives an empty list.
std::vector<std::string> AllAfter(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

} // namespace test
} // namespace nexil
