// A cap on the size of files this process may write, standing in for a full
// disk; it holds for root as well. SIGXFSZ is ignored while it is active so a
// write that passes the cap fails instead of ending the test.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace brindle::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    struct rlimit m_old { };
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

} // namespace brindle::test
