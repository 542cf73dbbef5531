#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/bytes/unique_fd.h"

namespace pelrano::test {

// Two pipes to talk with a program over its descriptors 3 and 4: the program reads from
// `itsRead` what the test wrote on `ourWrite`, and writes on `itsWrite` what the test reads on
// `ourRead`. All close-on-exec, as the program's runner must pass them on by itself.
struct ProgramPipes {
    ProgramPipes()
    {
        int toProgram[2];
        int fromProgram[2];
        if (::pipe2(toProgram, O_CLOEXEC) != 0 || ::pipe2(fromProgram, O_CLOEXEC) != 0)
            return;
        ourWrite.reset(toProgram[1]);
        itsRead.reset(toProgram[0]);
        ourRead.reset(fromProgram[0]);
        itsWrite.reset(fromProgram[1]);
    }
    bool valid() const { return ourWrite.valid() && ourRead.valid(); }
    // What the program wrote, up to `most` bytes of one read.
    std::string readSome(std::size_t most = 256) const
    {
        std::string text(most, '\0');
        const ssize_t n = ::read(ourRead.get(), text.data(), most);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }

    UniqueFd ourWrite;
    UniqueFd ourRead;
    UniqueFd itsRead;
    UniqueFd itsWrite;
};

} // namespace pelrano::test
