// Makes a path closed to the test: its mode becomes 000 and, for root (whom modes do not
// stop), the effective user becomes nobody until the scope ends. Open the path only
// while this lives; everything else stays as the test's own user.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class CDeniedAccess {
public:
    explicit CDeniedAccess(const std::string& path) : m_strPath(path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return;
        m_nMode = st.st_mode & 07777;
        if (::chmod(path.c_str(), 0) != 0) return;
        m_bChanged = true;
        m_bDropped = ::geteuid() == 0 && ::seteuid(NOBODY) == 0;
        m_bDenied = ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0;
    }
    ~CDeniedAccess() {
        if (m_bDropped && ::seteuid(0) != 0) std::abort();  // later tests would run as nobody
        if (m_bChanged) (void)::chmod(m_strPath.c_str(), m_nMode);
    }
    CDeniedAccess(const CDeniedAccess&) = delete;
    CDeniedAccess& operator=(const CDeniedAccess&) = delete;

    // False when the path could not be closed (no such path, no right to drop the user).
    bool Denied() const { return m_bDenied; }

private:
    static constexpr uid_t NOBODY = 65534;
    std::string m_strPath;
    mode_t m_nMode = 0;
    bool m_bChanged = false;
    bool m_bDropped = false;
    bool m_bDenied = false;
};
