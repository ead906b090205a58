#pragma once
// A fresh folder under the test's temporary directory, removed afterwards,
// with UTF-8 names on every platform (wide functions on Windows).

#include <string>

namespace nexil {
namespace test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& utf8Name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + Separator() + name; }
    static char Separator();

    void Write(const std::string& name, const std::string& bytes) const;
    bool Exists(const std::string& name) const;
    void MakeFolder(const std::string& name) const;
    void RemoveFolder(const std::string& name) const;

private:
    std::string m_path;
};

} // namespace test
} // namespace nexil
