/*
 * Reads encapsulated PostScript: the size comes from the bounding box comment alone, the picture
 * from a Ghostscript child process. Both entry points first cut the PostScript part out of the
 * bytes and read its box, and Render then fixes the page to that box. It feeds the program to the
 * child over a socket while draining the page from a pipe, in one poll loop with a deadline. The
 * box ties the steps together: it sets the page size, the shift of the origin, the cap on output
 * and the dimensions the returned page must have.
 */
#include "postscript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace imaging::postscript {
namespace {

// Ghostscript's own address space: enough for a page of kMaxPixels.
constexpr rlim_t kChildAddressSpace = rlim_t(3) << 30;
// How often the caller's waiting work runs while Ghostscript renders.
constexpr std::chrono::milliseconds kWaitingSlice{20};
// The largest file Ghostscript may write: none. Its band list stays in
// memory and the page goes out on a pipe, so only the PostScript itself
// would write one, and a byte written ends it (SIGXFSZ).
constexpr rlim_t kChildFileBytes = 0;

Result Bad(const std::string& why) { return {Outcome::Unreadable, why}; }

// The bytes are widened before shifting, so a top byte of 0x80 or more does not shift into the
// sign of an int. The caller must have four bytes at p.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The PostScript part: a DOS EPS file carries it at an offset of its header.
bool PostScriptPart(const uint8_t* b, size_t size, const uint8_t*& ps, size_t& length) {
    if (size >= 30 && b[0] == 0xC5 && b[1] == 0xD0 && b[2] == 0xD3 && b[3] == 0xC6) {
        const uint64_t offset = Le32(b + 4), bytes = Le32(b + 8);
        // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes
        // with offset 30, a length of 970 passes and 980 is refused.
        if (offset > size || bytes > size - offset) return false;
        ps = b + offset;
        length = size_t(bytes);
    } else {
        ps = b;
        length = size;
    }
    // Applies to both branches, so a DOS header pointing at something other than PostScript is
    // refused like a plain file without the mark. The part points into the caller's bytes, which
    // must outlive it.
    return length >= 4 && std::memcmp(ps, "%!PS", 4) == 0;
}

// Filled only when ReadBox succeeds; both sides are then between 1 and kMaxSide. The corner stays
// unrounded because Render shifts the drawing by exactly that much.
struct Box {
    double Llx = 0, Lly = 0;
    int32_t Width = 0, Height = 0;
};

// The first usable %%BoundingBox comment of the header.
Result ReadBox(const uint8_t* ps, size_t length, Box& box, Header& header) {
    // Only the first 64 KiB are searched. The copy also gives strtod below the terminating null
    // that the raw bytes lack.
    const std::string text(reinterpret_cast<const char*>(ps), std::min<size_t>(length, 65536));
    size_t at = 0;
    while ((at = text.find("%%BoundingBox:", at)) != std::string::npos) {
        // Moves past the 14 characters of the keyword, so that a line without usable numbers leads
        // on to the next match instead of finding the same one again.
        at += 14;
        const size_t end = text.find_first_of("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        double v[4];
        const char* p = line.c_str();
        int n = 0;
        for (; n < 4; ++n) {
            char* next = nullptr;
            v[n] = std::strtod(p, &next);
            // strtod leaves next at p when it finds no number; infinities and NaN are refused too,
            // since the size arithmetic needs finite corners.
            if (next == p || !std::isfinite(v[n])) break;
            p = next;
        }
        if (n < 4) continue;  // "(atend)" and the like
        // Rounded up so that a fractional box keeps its last partial pixel: corners 10.5 20 110
        // 220.2 give ceil(99.5) = 100 by ceil(200.2) = 201.
        const double w = std::ceil(v[2] - v[0]), h = std::ceil(v[3] - v[1]);
        // Written as a negated test so that a NaN would fail it as well. An empty or inverted box
        // ends the search; later comments are not tried.
        if (!(w >= 1 && h >= 1)) return Bad("an empty bounding box");
        header.Kind = Format::Eps;
        header.Depth = 8;
        // Clamped to one past the largest side before the cast, because converting a double
        // outside the range of int32_t is undefined. The header is filled before the limit check,
        // so a refusal as too large still reports a size, at most 32768 a side.
        header.Width = int32_t(std::min<double>(w, kMaxSide + 1.0));
        header.Height = int32_t(std::min<double>(h, kMaxSide + 1.0));
        if (w > kMaxSide || h > kMaxSide || w * h > double(kMaxPixels))
            return {Outcome::TooLarge, "the picture is larger than the program takes"};
        box.Llx = v[0];
        box.Lly = v[1];
        box.Width = int32_t(w);
        box.Height = int32_t(h);
        return {};
    }
    return Bad("no bounding box");
}

std::string FindGhostscript() {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Relative and empty PATH entries are skipped, so the current directory never supplies the
        // program that gets run.
        if (!dir.empty() && dir[0] == '/') {
            const std::string gs = dir + "/gs";
            if (::access(gs.c_str(), X_OK) == 0) return gs;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

// "P6 w h 255" and the samples: the page as rendered.
bool ParsePpm(const std::vector<uint8_t>& out, const Box& box, Picture& picture) {
    size_t at = 0;
    // Reads the next decimal number, skipping white space and # comments up to the line end. Nine
    // digits at most keep the value within a 32-bit long; without a digit it returns -1, which
    // matches no valid side or maximum.
    auto token = [&]() -> long {
        while (at < out.size() && (std::isspace(out[at]) || out[at] == '#')) {
            if (out[at] == '#')
                while (at < out.size() && out[at] != '\n') ++at;
            else
                ++at;
        }
        long v = 0;
        size_t digits = 0;
        while (at < out.size() && out[at] >= '0' && out[at] <= '9' && digits < 9) v = v * 10 + (out[at++] - '0'), ++digits;
        return digits ? v : -1;
    };
    if (out.size() < 2 || out[0] != 'P' || out[1] != '6') return false;
    at = 2;
    // The declarators are evaluated left to right, so the three calls take width, height and
    // maximum in file order.
    const long w = token(), h = token(), max = token();
    // The sides must equal the box, which also bounds the product below. At least one byte must
    // remain, so stepping over the white space leaves at no larger than the size and the next
    // subtraction cannot wrap.
    if (w != box.Width || h != box.Height || max != 255 || at >= out.size()) return false;
    ++at;  // the one white space before the samples
    const size_t bytes = size_t(w) * size_t(h) * 3;
    if (out.size() - at < bytes) return false;
    // The picture is touched only from here on, after every check has passed. Bytes beyond the
    // samples are ignored.
    picture.Width = int32_t(w);
    picture.Height = int32_t(h);
    picture.Bits = 24;
    picture.Palette.clear();
    picture.Pixels.assign(out.begin() + long(at), out.begin() + long(at + bytes));
    return true;
}

// Ghostscript's temporary folder, the only one its safe mode lets the
// PostScript touch: private to one run, empty, removed after with whatever
// the run left in it.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "ks-postscript-XXXXXX").string();
        if (ec) pattern = "/tmp/ks-postscript-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. On failure
        // path_ stays empty, which Render tests and the destructor takes as nothing to remove.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

Result Ping(const uint8_t* bytes, size_t size, Header& header) {
    const uint8_t* ps = nullptr;
    size_t length = 0;
    if (!PostScriptPart(bytes, size, ps, length)) return Bad("not an EPS file");
    Box box;
    return ReadBox(ps, length, box, header);
}

Result Render(const uint8_t* bytes, size_t size, Picture& picture, const Waiting& waiting) {
    const uint8_t* ps = nullptr;
    size_t length = 0;
    if (!PostScriptPart(bytes, size, ps, length)) return Bad("not an EPS file");
    Box box;
    Header header;
    if (Result r = ReadBox(ps, length, box, header); !r) return r;
    const std::string gs = FindGhostscript();
    if (gs.empty()) return Bad("Ghostscript is not installed");
    // Lives until Render returns, and every return after a successful fork comes after waitpid, so
    // the folder is removed once the child has ended.
    const PrivateFolder folder;
    if (folder.Path().empty()) return Bad("no temporary folder for Ghostscript");

    // The page is the bounding box at one pixel a point, fixed: the
    // program cannot ask for a larger one.
    std::vector<std::string> args = {"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dNOPROMPT",
                                     "-sDEVICE=ppmraw",
                                     "-r72",
                                     "-dFIXEDMEDIA",
                                     "-dDEVICEWIDTHPOINTS=" + std::to_string(box.Width),
                                     "-dDEVICEHEIGHTPOINTS=" + std::to_string(box.Height),
                                     "-dTextAlphaBits=4",
                                     "-dGraphicsAlphaBits=4",
                                     "-sBandListStorage=memory",
                                     "-sOutputFile=-",
                                     "-sstdout=%stderr",
                                     "-"};
    // These pointers refer into the strings of args, which must not be changed or resized before
    // the exec. The environment below is likewise completed before its pointers are taken.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) environment.push_back(name + folder.Path());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The program goes in on a socket (a closed peer gives an error, not a
    // signal), the page comes out on a pipe.
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of Ghostscript; dup2 clears the flag on the copies
    // the child needs. If the child kept in[0], its own input would never reach an end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return Bad("no socket for Ghostscript");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return Bad("no pipe for Ghostscript");
    }
    // Processor time, set just above the wall limit: 11 seconds soft and 12 hard against a
    // deadline of 10. The deadline in the loop normally comes first.
    const rlimit cpu{rlim_t(kTimeLimit.count()) + 1, rlim_t(kTimeLimit.count()) + 2};
    const rlimit space{kChildAddressSpace, kChildAddressSpace};
    const rlimit fileSize{kChildFileBytes, kChildFileBytes};
    const rlimit noCore{0, 0};
    // Both an ignored signal and a blocked one survive exec, so the child must undo whatever the
    // parent had set. The set is built before the fork to keep the child's work small.
    sigset_t fileSizeSignal;
    sigemptyset(&fileSizeSignal);
    sigaddset(&fileSizeSignal, SIGXFSZ);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(in[1], 0);
        ::dup2(out[1], 1);
        if (devnull >= 0) ::dup2(devnull, 2);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_AS, &space);
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::setrlimit(RLIMIT_CORE, &noCore);
        // A file grown past the limit ends the run, whatever the program
        // did with the signal.
        ::signal(SIGXFSZ, SIG_DFL);
        ::sigprocmask(SIG_UNBLOCK, &fileSizeSignal, nullptr);
        if (::chdir(folder.Path().c_str()) != 0) ::_exit(127);
        ::execve(gs.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[1]);
    ::close(out[1]);
    if (devnull >= 0) ::close(devnull);
    if (pid < 0) {
        ::close(in[0]);
        ::close(out[0]);
        return Bad("Ghostscript could not be started");
    }
    // Moves the lower left corner of the box to the page origin and turns showpage into a no-op
    // for the embedded program. The epilogue's restore brings the real showpage back, and its
    // single call then puts out the page.
    const std::string prologue = "/KsEpsState save def\n/showpage {} def\n" + std::to_string(-box.Llx) + " " +
                                 std::to_string(-box.Lly) + " translate\n";
    const std::string epilogue = "\nKsEpsState restore\nshowpage\n";
    std::vector<uint8_t> input(prologue.begin(), prologue.end());
    input.insert(input.end(), ps, ps + length);
    input.insert(input.end(), epilogue.begin(), epilogue.end());

    // The header, with the comment Ghostscript writes into it, and one page.
    const size_t cap = size_t(box.Width) * size_t(box.Height) * 3 + 4096;
    std::vector<uint8_t> page;
    size_t sent = 0;
    bool overrun = false, timedOut = false;
    int writeFd = in[0];
    ::fcntl(writeFd, F_SETFL, O_NONBLOCK);
    using Clock = std::chrono::steady_clock;
    // Counted on the steady clock, so a change of the system time neither shortens nor extends the
    // run.
    const auto deadline = Clock::now() + kTimeLimit;
    // The caller's own work runs between short waits for the child.
    const std::chrono::milliseconds slice = waiting ? kWaitingSlice : std::chrono::milliseconds(1000);
    auto waited = Clock::now();
    for (;;) {
        if (waiting && Clock::now() - waited >= kWaitingSlice) {
            waiting();
            waited = Clock::now();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Input and output are served together: if all the input were sent first, Ghostscript
        // could block on a full pipe while this side blocked on a full socket. Once the input is
        // closed only the first entry is polled.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writeFd, POLLOUT, 0}};
        const int n = ::poll(fds, writeFd >= 0 ? 2 : 1, int(std::min<long>(left.count(), slice.count())));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (writeFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t k = ::send(writeFd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (k > 0) sent += size_t(k);
            // An error such as a closed peer counts as everything sent, so the socket is closed
            // and the loop goes on to collect output. The exit status and the page then decide the
            // result.
            if (k < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
            if (sent == input.size()) {
                ::close(writeFd);
                // Closing the socket is what tells Ghostscript that its program has ended; -1
                // takes it out of the poll and prevents a second close after the loop.
                writeFd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t chunk[65536];
            const ssize_t k = ::read(out[0], chunk, sizeof chunk);
            // The end of the output. It can be seen only because the parent closed its own copy of
            // the pipe's write end after the fork.
            if (k == 0) break;
            if (k < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            // Checked before appending, so page never grows past the cap. For a page of 100 by 201
            // that is 60300 + 4096 = 64396 bytes.
            if (page.size() + size_t(k) > cap) {
                overrun = true;
                break;
            }
            page.insert(page.end(), chunk, chunk + k);
        }
    }
    if (writeFd >= 0) ::close(writeFd);
    ::close(out[0]);
    int status = 0;
    // Still running past its limits: ended here (it is our own child).
    if (timedOut || overrun) ::kill(pid, SIGKILL);
    // Reaps the child so that no zombie stays behind; a wait interrupted by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Our own reasons come first: the kill above would otherwise show up as a general Ghostscript
    // failure. The file size signal is told apart before the general test for the same reason.
    if (timedOut) return Bad("the PostScript took longer than the time limit");
    if (overrun) return Bad("the PostScript drew more than its page");
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return Bad("the PostScript wrote a file");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Bad("Ghostscript could not render the PostScript");
    if (!ParsePpm(page, box, picture)) return Bad("Ghostscript gave no page");
    return {};
}

}  // namespace imaging::postscript
