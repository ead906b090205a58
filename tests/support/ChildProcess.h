// A program started as a child of the test, in a folder of its choosing,
// with everything it prints collected. The output is read on a thread of its
// own, so a full pipe never stalls the child while the test waits for it or
// looks at its windows.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/BedTime.h"

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program`, a file in `folder`, with `args` and `folder` as its
    // working folder; standard output and error both go to the collected
    // output. False when it could not be started.
    bool Start(const std::string& folder, const std::string& program, const std::string& args)
    {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, &sa, 0))
            return false;
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string command = "\"" + folder + "\\" + program + "\" " + args;
        const BOOL started =
            CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &process_);
        // The child holds its own copy of the write end: the pipe ends with it.
        CloseHandle(writeEnd);
        if (started)
            reader_ = CreateThread(nullptr, 0, ReadAll, this, 0, nullptr);
        if (!started || !reader_) {
            Finish();
            return false;
        }
        return true;
    }

    DWORD Id() const { return process_.dwProcessId; }
    // True when the child ended within `ms` milliseconds.
    bool Wait(DWORD ms) const
    {
        return process_.hProcess && WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
    }

    // Ends a child still running (exit code 99), waits for it and for the
    // rest of its output. The child's exit code, 0xFFFFFFFF when none ran.
    DWORD Finish()
    {
        if (process_.hProcess) {
            if (!Wait(0))
                TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, BedMs(5000));
            GetExitCodeProcess(process_.hProcess, &exitCode_);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
            process_ = {};
        }
        if (reader_) {
            WaitForSingleObject(reader_, BedMs(5000));
            CloseHandle(reader_);
            reader_ = nullptr;
        }
        if (readEnd_) {
            CloseHandle(readEnd_);
            readEnd_ = nullptr;
        }
        return exitCode_;
    }

    // What the child printed, as it came (text-mode lines end in CR LF);
    // complete once Finish has returned.
    const std::string& Output() const { return output_; }

private:
    static DWORD WINAPI ReadAll(LPVOID data)
    {
        auto* child = static_cast<ChildProcess*>(data);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(child->readEnd_, buffer, sizeof(buffer), &got, nullptr) && got)
            child->output_.append(buffer, got);
        return 0;
    }

    PROCESS_INFORMATION process_ = {};
    HANDLE readEnd_ = nullptr;
    HANDLE reader_ = nullptr;
    DWORD exitCode_ = 0xFFFFFFFF;
    std::string output_;
};

} // namespace testsupport
