/*
 * Simulates a Windows file system and registry in memory, so that tests can stage files, locks and
 * faults and inspect the outcome. Resolve turns a path into an upper-case key for nodes_, and the
 * Node found there holds the content and the staged conditions. Open handles are MemoryFile
 * objects that share the Node and keep its counters. Tests stage first; the calls of the code
 * under test then check those conditions, and the ones that change something mostly leave a line
 * in the log. Free space, the write clock and the injected failures are shared by the whole
 * system.
 */
#include "MemorySystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

// A file or folder, shared by the tree and by its open handles. For failReadsFrom, endReadsAt,
// otherAfter and failAfter a negative value switches the condition off, and readPiece counts only
// above zero. MemoryFile raises and lowers the handle counters; a test can raise writers without
// any handle.
struct MemorySystem::Node {
    bool folder = false;
    std::string display;
    std::string data;
    uint32_t attributes = 0;
    // Refuses deletion, re-creation and replacement by a move, while the file can still be opened.
    bool undeletable = false;
    int lockedOpens = 0;  // refused opens left before release; negative: for ever
    // A move onto such a file is Refused, where a locked one gives TargetInUse.
    bool unopenable = false;
    // A position in the file. A read that starts before it is cut short there, and one that starts
    // at it fails; endReadsAt instead gives a quiet end of file.
    int64_t failReadsFrom = -1;
    int64_t endReadsAt = -1;
    int64_t readPiece = -1;
    int openHandles = 0;
    bool exclusiveOpen = false;
    int writers = 0;       // handles open for writing, this system's and others'
    int writeDenials = 0;  // handles that let others only read
    // How many more moves onto this file are answered with TargetInUse.
    int movesRefusedInUse = 0;
    // Set by Delete on a handle. The name stays in the tree until the last handle is released, and
    // a move of the file is refused meanwhile.
    bool deletePending = false;
    int64_t writeTime = 0;
    bool reparsePoint = false;
    bool hardLinked = false;  // another name, outside what the tests look at, reaches it
    std::string otherBytes;   // served after `otherAfter` bytes were read
    int64_t otherAfter = -1;
    int64_t delivered = 0;   // bytes read from it so far
    int64_t failAfter = -1;  // reads fail once this many bytes were delivered
    bool isPrivate = false;  // a run's own file, outside the tree
};

namespace {

// Upper case for names: ASCII and Cyrillic, which is what archive names hold.
std::string Upper(const std::string& text) {
    // Works on UTF-8 and keeps the byte length. AddFolder relies on that when it cuts key and
    // display at the same positions.
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if ((c == 0xD0 || c == 0xD1 || c == 0xD2) && i + 1 < out.size()) {
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {  // а..п
                // а (D0 B0) becomes А (D0 90): the lead byte stays and the second drops by 0x20.
                out[i + 1] = static_cast<char>(d - 0x20);
            } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {  // р..я
                // р (D1 80) becomes Р (D0 A0). The capital has the other lead byte, so the second
                // byte goes up here.
                out[i] = '\xD0';
                out[i + 1] = static_cast<char>(d + 0x20);
            } else if (c == 0xD1 && d >= 0x90 && d <= 0x9F) {  // ѐ..џ
                // ё (D1 91) becomes Ё (D0 81).
                out[i] = '\xD0';
                out[i + 1] = static_cast<char>(d - 0x10);
            } else if (c == 0xD2 && d == 0x91) {  // ґ
                out[i + 1] = '\x90';
            }
            // Steps over the second byte, which was dealt with together with its lead byte.
            ++i;
        }
    }
    return out;
}

bool BadNameCharacter(char ch) {
    // Bytes of Cyrillic letters are 0x80 and above. As a signed char they would be negative and
    // fall under the control character test.
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || std::strchr("<>:\"|?*", ch) != nullptr;
}

// C:\A\B gives C:\A, C:\A gives C:, and a bare drive gives an empty string.
std::string ParentKey(const std::string& key) {
    const size_t slash = key.rfind('\\');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

}  // namespace

// Every open file; the calls of a staged file fail on the others, as they would on a handle
// opened without delete access.
class MemoryFile : public SysStagedFile {
  public:
    // What the handle may do, fixed when it is opened. CreateExclusive and CreateStaged fill this
    // by position, so the order of the fields matters. exclusive makes Open refuse everyone else,
    // and staged unlocks the calls that move, delete or unhide the file.
    struct Mode {
        bool read = false;
        bool write = false;
        bool exclusive = false;
        bool staged = false;
        OthersMay others = OthersMay::ReadAndWrite;
        std::string folder = {};  // where a staged file was made; its moves name files there
        bool guarded = false;     // made with an access list of its own
        bool append = false;      // every write lands at the end
    };

    MemoryFile(MemorySystem& sys, std::shared_ptr<MemorySystem::Node> node, Mode mode)
        : sys_(sys), node_(std::move(node)), mode_(mode) {
        // Each count raised here is lowered in Release under the same condition. If the two drift
        // apart, a file stays locked after its handle is gone.
        ++node_->openHandles;
        node_->exclusiveOpen = node_->exclusiveOpen || mode_.exclusive;
        node_->writers += mode_.write ? 1 : 0;
        node_->writeDenials += mode_.others == OthersMay::OnlyRead ? 1 : 0;
        ++sys_.openFiles;
    }
    // A handle dropped without Close is released all the same, but leaves no log line and uses up
    // no injected Close failure.
    ~MemoryFile() override {
        if (!closed_) {
            Release();
        }
    }

    // Applies the staged conditions one after the other, each narrowing the read or failing it.
    // With 10 bytes of data and failReadsFrom at 6, asking for 8 bytes at position 0 gives 6, and
    // the next read gives -1. The plain end of the data gives 0.
    int64_t Read(void* buffer, int64_t size) override {
        if (closed_ || !mode_.read || size < 0) {
            return -1;
        }
        // Taken before the cuts below, so it records what the caller asked for and not what it
        // got.
        sys_.largestRead = std::max(sys_.largestRead, size);
        if (node_->readPiece > 0) {
            size = std::min(size, node_->readPiece);
        }
        auto limit = static_cast<int64_t>(node_->data.size());
        if (node_->endReadsAt >= 0) {
            limit = std::min(limit, node_->endReadsAt);
        }
        if (node_->failReadsFrom >= 0) {
            if (position_ >= node_->failReadsFrom) {
                return -1;
            }
            limit = std::min(limit, node_->failReadsFrom);
        }
        if (node_->failAfter >= 0) {
            if (node_->delivered >= node_->failAfter) {
                return -1;
            }
            size = std::min(size, node_->failAfter - node_->delivered);
        }
        // After a Seek past the end the difference is negative, and the clamp turns it into 0
        // bytes.
        const int64_t n = std::clamp<int64_t>(limit - position_, 0, size);
        auto* out = static_cast<char*>(buffer);
        for (int64_t i = 0; i < n; ++i) {
            const auto at = static_cast<size_t>(position_ + i);
            // Decided for each byte, since the switch may fall inside one read. delivered adds up
            // over all handles of the file and is not set back by Seek, so a second pass over the
            // same positions can meet other bytes than the first.
            const bool other = node_->otherAfter >= 0 && node_->delivered >= node_->otherAfter;
            out[i] = other ? node_->otherBytes.at(at) : node_->data[at];
            ++node_->delivered;
        }
        position_ += n;
        return n;
    }

    // Private files skip the injected failures, so a count given to FailCalls refers to writes on
    // files in the tree. A closed or read-only handle is turned down before the injection is asked
    // and uses none up.
    int64_t Write(const void* buffer, int64_t size) override {
        if (closed_ || !mode_.write || size < 0 ||
            (!node_->isPrivate && sys_.InjectedFailure(MemorySystem::Call::Write))) {
            Note("Write", false);
            return -1;
        }
        const auto oldSize = static_cast<int64_t>(node_->data.size());
        if (mode_.append) {
            position_ = oldSize;
        }
        int64_t n = size;
        if (sys_.freeSpace_ >= 0) {
            // Only growth costs space, and a write may come out short. With 10 bytes in the file,
            // 5 free and 8 to write at position 8, the room is 10 + 5 - 8 = 7, so 7 bytes land and
            // the free space falls by 5 to 0.
            n = std::clamp<int64_t>(oldSize + sys_.freeSpace_ - position_, 0, size);
        }
        Note("Write", n == size);
        // No room at all is an error, while a write of zero bytes succeeds and returns 0.
        if (n == 0 && size > 0) {
            return -1;
        }
        // After a Seek past the end, resize fills the gap with zeros, and the gap costs space too.
        if (position_ + n > oldSize) {
            node_->data.resize(static_cast<size_t>(position_ + n));
            if (sys_.freeSpace_ >= 0) {
                sys_.freeSpace_ -= position_ + n - oldSize;
            }
        }
        std::memcpy(node_->data.data() + position_, buffer, static_cast<size_t>(n));
        position_ += n;
        // A counter stands in for the time: each change gets a higher number, so changes can be
        // told apart however fast they follow each other.
        node_->writeTime = ++sys_.clock_;
        return n;
    }

    // Positions past the end are accepted. Read gives 0 bytes there, and Write or Truncate
    // lengthens the file up to them.
    bool Seek(int64_t position) override {
        if (closed_ || position < 0) {
            return false;
        }
        position_ = position;
        return true;
    }

    int64_t Size() override { return closed_ ? -1 : static_cast<int64_t>(node_->data.size()); }

    // Makes the current position the new size, so it can lengthen as well as cut. Lengthening
    // beyond the free space fails and leaves the content alone; for a cut the difference is
    // negative, which passes the test and gives space back.
    bool Truncate() override {
        if (closed_ || !mode_.write) {
            return false;
        }
        const auto oldSize = static_cast<int64_t>(node_->data.size());
        const bool ok = !sys_.InjectedFailure(MemorySystem::Call::Truncate) &&
                        (sys_.freeSpace_ < 0 || position_ - oldSize <= sys_.freeSpace_);
        Note("Truncate", ok);
        if (!ok) {
            return false;
        }
        if (sys_.freeSpace_ >= 0) {
            sys_.freeSpace_ -= position_ - oldSize;
        }
        node_->data.resize(static_cast<size_t>(position_));
        node_->writeTime = ++sys_.clock_;
        return true;
    }

    int64_t LastWriteTime() override { return closed_ ? -1 : node_->writeTime; }

    bool Flush() override {
        // Runs before the outcome is decided, so the hook can still stage a failure for this very
        // call.
        if (mode_.write && sys_.onFlush) {
            sys_.onFlush(node_->display);
        }
        const bool ok = !closed_ && !sys_.InjectedFailure(MemorySystem::Call::Flush);
        Note("Flush", ok);
        return ok;
    }

    // An injected failure is only reported: the handle is closed and released all the same, so a
    // caller cannot try again on it.
    bool Close() override {
        if (closed_) {
            return false;
        }
        const bool ok = !sys_.InjectedFailure(MemorySystem::Call::Close);
        Note("Close", ok);
        closed_ = true;
        Release();
        return ok;
    }

    // Clears the hidden attribute that CreateStaged gives, along with any others. The injection is
    // asked last, so a call on a closed or ordinary handle uses none up.
    bool ResetAttributes() override {
        const bool ok =
            !closed_ && mode_.staged && !sys_.InjectedFailure(MemorySystem::Call::ResetAttributes);
        if (ok) {
            node_->attributes = 0;
        }
        Note("Attributes", ok);
        return ok;
    }

    Move MoveReplacing(const std::string& name) override {
        // Copied first, because a successful move changes the node's display name before the log
        // line is written.
        const std::string from = node_->display;
        const std::string target = mode_.folder + "\\" + name;
        const Move move = closed_ || !mode_.staged ? Move::Refused : sys_.MoveStaged(node_, target);
        // The bar in the log sets off a name that was given relative to an open folder from a full
        // path.
        sys_.Log("Move " + from + " -> " + mode_.folder + "|" + name +
                 (move == Move::Moved         ? " ok"
                  : move == Move::TargetInUse ? " in use"
                                              : " failed"));
        return move;
    }

    // Changes nothing in the node: the result and the log line are the only trace. It succeeds
    // just for an open staged file that was made guarded.
    bool InheritFolderAccess() override {
        const bool ok = !closed_ && mode_.staged && mode_.guarded;
        Note("Inherit", ok);
        return ok;
    }

    bool Delete() override {
        const bool ok = !closed_ && mode_.staged;
        // A failed call leaves an earlier mark in place.
        node_->deletePending = node_->deletePending || ok;
        Note("DeleteOpen", ok);
        return ok;
    }

  private:
    // Must run once for each handle, which closed_ ensures between Close and the destructor. The
    // handle count drops first, because the pending deletion at the end waits for zero.
    void Release() {
        --node_->openHandles;
        if (mode_.exclusive) {
            node_->exclusiveOpen = false;
        }
        node_->writers -= mode_.write ? 1 : 0;
        node_->writeDenials -= mode_.others == OthersMay::OnlyRead ? 1 : 0;
        --sys_.openFiles;
        // A private file is not in the tree, so neither Erase nor Forget would give its space
        // back. That happens here.
        if (node_->isPrivate && sys_.freeSpace_ >= 0) {
            sys_.freeSpace_ += static_cast<int64_t>(node_->data.size());
        }
        // node_ keeps the node alive while Forget takes it out of the tree.
        if (node_->deletePending && node_->openHandles == 0) {
            sys_.Forget(*node_);
        }
    }

    // Files opened for reading only are left out: the archive's reads would drown the rest.
    void Note(const char* call, bool ok) {
        if (mode_.write && !node_->isPrivate) {
            sys_.Log(std::string(call) + " " + node_->display + (ok ? " ok" : " failed"));
        }
    }

    // The system must outlive its handles, since Release writes to it, even from the destructor.
    MemorySystem& sys_;
    // Shared ownership: a private file has no other owner, and AddFile may put a new node under
    // the name while this handle is open.
    std::shared_ptr<MemorySystem::Node> node_;
    Mode mode_;
    int64_t position_ = 0;
    bool closed_ = false;
};

// Tests start with these folders in place, so they turn up in Listing as well.
MemorySystem::MemorySystem() {
    AddDrive("C:");
    AddFolder(windowsFolder);
    AddFolder(systemFolder);
    AddFolder(windowsFolder + "\\Fonts");
}

MemorySystem::~MemorySystem() = default;

// Gives the full display form of a path and its key. With the current folder C:\Work, "a/../B.txt"
// becomes C:\Work\B.txt with the key C:\WORK\B.TXT. An empty path, a network name or a bad
// character returns before display, key and valid are set.
MemorySystem::Resolved MemorySystem::Resolve(const std::string& input) const {
    Resolved r;
    std::string path = input;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty() || path.rfind("\\\\", 0) == 0) {
        return r;  // no UNC names here
    }
    // Noted now because the split below drops it. Calls for a file, such as Open and FindFirst,
    // refuse such a path, while those for a folder accept it.
    r.trailingSlash = path.back() == '\\';
    std::string drive;
    std::string rest;
    // A drive without a slash behind it, as in D:x, is taken from that drive's root.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        drive =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) +
            ":";
        rest = path.substr(2);
    } else if (path[0] == '\\') {
        drive = currentFolder_.substr(0, 2);
        rest = path;
    } else {
        drive = currentFolder_.substr(0, 2);
        rest = currentFolder_.substr(2) + "\\" + path;
    }
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= rest.size()) {
        size_t to = rest.find('\\', from);
        if (to == std::string::npos) {
            to = rest.size();
        }
        const std::string part = rest.substr(from, to - from);
        from = to + 1;
        // Empty parts come from leading, doubled or closing slashes.
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A ".." at the root stays at the root.
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        // Also turns down wildcards and any colon behind the drive, so such paths name nothing.
        if (std::any_of(part.begin(), part.end(), BadNameCharacter)) {
            return r;
        }
        parts.push_back(part);
    }
    r.display = drive;
    for (const auto& part : parts) {
        r.display += "\\" + part;
    }
    r.key = Upper(r.display);
    r.valid = true;
    return r;
}

MemorySystem::Node* MemorySystem::FindKey(const std::string& key) const {
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.get();
}

MemorySystem::Node* MemorySystem::Find(const std::string& path) const {
    const Resolved r = Resolve(path);
    return r.valid ? FindKey(r.key) : nullptr;
}

bool MemorySystem::ParentIsFolder(const std::string& key) const {
    const Node* parent = FindKey(ParentKey(key));
    return parent != nullptr && parent->folder;
}

// Used by the staging calls. A wrong path there is a mistake in the test, so it throws instead of
// staging nothing.
MemorySystem::Node& MemorySystem::Require(const std::string& path) {
    Node* node = Find(path);
    if (node == nullptr) {
        throw std::logic_error("MemorySystem: no such file: " + path);
    }
    return *node;
}

// Looks at the first two characters only, so a full path does as well. A drive that is already
// there keeps its node.
void MemorySystem::AddDrive(const std::string& drive) {
    const Resolved r = Resolve(drive.substr(0, 2) + "\\");
    if (FindKey(r.key) == nullptr) {
        auto node = std::make_shared<Node>();
        node->folder = true;
        node->display = r.display;
        nodes_[r.key] = node;
    }
}

void MemorySystem::AddFolder(const std::string& path) {
    const Resolved r = Resolve(path);
    if (!r.valid) {
        throw std::logic_error("MemorySystem: bad folder name: " + path);
    }
    AddDrive(r.display.substr(0, 2));
    // Starts at the slash behind the drive and makes one level a round: for C:\A\B first C:\A,
    // then C:\A\B. Existing nodes stay as they are, and for a bare drive the loop does not run.
    size_t at = 2;
    while (at < r.display.size()) {
        size_t next = r.display.find('\\', at + 1);
        if (next == std::string::npos) {
            next = r.display.size();
        }
        const std::string key = r.key.substr(0, next);
        if (FindKey(key) == nullptr) {
            auto node = std::make_shared<Node>();
            node->folder = true;
            node->display = r.display.substr(0, next);
            nodes_[key] = node;
        }
        at = next;
    }
}

void MemorySystem::AddFile(const std::string& path, const std::string& content,
                           uint32_t attributes) {
    const Resolved r = Resolve(path);
    if (!r.valid || r.trailingSlash || r.display.size() <= 2) {
        throw std::logic_error("MemorySystem: bad file name: " + path);
    }
    AddFolder(r.display.substr(0, r.display.rfind('\\')));
    // A new node takes the place of an earlier one, so conditions staged for that path are gone.
    // Stage them after this call. The content is not charged to the free space.
    auto node = std::make_shared<Node>();
    node->display = r.display;
    node->data = content;
    node->attributes = attributes;
    nodes_[r.key] = node;
}

void MemorySystem::HoldUndeletable(const std::string& path) {
    Require(path).undeletable = true;
}

// Once that many moves were turned down, the next one finds the file free, unless something else
// holds it.
void MemorySystem::HoldForAMoment(const std::string& path, int moves) {
    Require(path).movesRefusedInUse = moves;
}

// Stands for a writer outside the system. No handle exists that would lower the count again, so
// the hold lasts as long as the node.
void MemorySystem::HoldOpenForWriting(const std::string& path) {
    ++Require(path).writers;
}

// Acts as another process would: it ignores open handles and locks and writes no log line. Open
// handles read the new content from then on, and the changed write time is what gives it away.
void MemorySystem::Rewrite(const std::string& path, const std::string& content) {
    Node& node = Require(path);
    node.data = content;
    node.writeTime = ++clock_;
}

void MemorySystem::ServeOtherBytesAfter(const std::string& path, const std::string& other,
                                        int64_t delivered) {
    Node& node = Require(path);
    node.otherBytes = other;
    // Cut or padded with zero bytes to the length of the content, because Read takes the same
    // position from either text.
    node.otherBytes.resize(node.data.size());
    // Counted from the first byte ever read from the file, not from this call.
    node.otherAfter = delivered;
}

void MemorySystem::HoldLocked(const std::string& path, int failedOpens) {
    // Any negative count becomes -1, which RefusedByLock does not count down.
    Require(path).lockedOpens = failedOpens < 0 ? -1 : failedOpens;
}

void MemorySystem::MakeUnopenable(const std::string& path) {
    Require(path).unopenable = true;
}

void MemorySystem::FailReadsFrom(const std::string& path, int64_t position) {
    Require(path).failReadsFrom = position;
}

void MemorySystem::FailReadsAfter(const std::string& path, int64_t delivered) {
    Node& node = Require(path);
    // Counted from this call on: with 100 bytes already delivered and an argument of 20, reads
    // fail once the total reaches 120.
    node.failAfter = node.delivered + delivered;
}

void MemorySystem::EndReadsAt(const std::string& path, int64_t position) {
    Require(path).endReadsAt = position;
}

void MemorySystem::DeliverInPieces(const std::string& path, int64_t bytes) {
    Require(path).readPiece = bytes;
}

// The folder need not exist. MakeFolder consults the list, while AddFolder does not, so a test can
// still stage the folder itself.
void MemorySystem::RefuseFolder(const std::string& path) {
    refusedFolders_.push_back(Resolve(path).key);
}

bool MemorySystem::IsFile(const std::string& path) const {
    const Node* node = Find(path);
    return node != nullptr && !node->folder;
}

bool MemorySystem::Exists(const std::string& path) const {
    return Find(path) != nullptr;
}

std::optional<std::string> MemorySystem::Content(const std::string& path) const {
    const Node* node = Find(path);
    if (node == nullptr || node->folder) {
        return std::nullopt;
    }
    return node->data;
}

std::optional<uint32_t> MemorySystem::Attributes(const std::string& path) const {
    const Node* node = Find(path);
    if (node == nullptr) {
        return std::nullopt;
    }
    return node->attributes;
}

std::vector<std::string> MemorySystem::Listing() const {
    std::vector<std::string> out;
    for (const auto& [key, node] : nodes_) {
        // Folders show a closing backslash, except drives, which appear as C: alone. The names
        // keep the letter case they were staged with, so they are sorted again below.
        out.push_back(node->display + (node->folder && node->display.size() > 2 ? "\\" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void MemorySystem::FailCalls(Call call, int nth, int times) {
    const std::lock_guard<std::mutex> lock(shared_);
    // nth counts from 1: with nth 3 and times 2, two calls pass and the third and fourth fail. A
    // negative times fails for ever. A second call for the same kind replaces the first.
    injections_[call] = Injection{nth - 1, times};
}

// Gives a copy made under the lock, so it can be read while another thread adds lines.
std::vector<std::string> MemorySystem::LogSoFar() const {
    const std::lock_guard<std::mutex> lock(shared_);
    return log;
}

void MemorySystem::Log(std::string line) {
    // shared_ covers the log and the injections. The tree and the handles are used without it.
    const std::lock_guard<std::mutex> lock(shared_);
    log.push_back(std::move(line));
}

// Asking has an effect, as it uses up one skip or one failure. A caller must therefore ask once
// for each operation.
bool MemorySystem::InjectedFailure(Call call) {
    const std::lock_guard<std::mutex> lock(shared_);
    const auto it = injections_.find(call);
    if (it == injections_.end() || it->second.fails == 0) {
        return false;
    }
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    if (it->second.fails > 0) {
        --it->second.fails;
    }
    return true;
}

// Counts down as well as answers: with lockedOpens at 2, two tries are refused and the third gets
// through.
bool MemorySystem::RefusedByLock(Node& node) {
    if (node.lockedOpens == 0) {
        return false;
    }
    if (node.lockedOpens > 0) {
        --node.lockedOpens;
    }
    return true;
}

std::unique_ptr<SysFile> MemorySystem::Open(const std::string& path, bool forWriting,
                                            OthersMay others) {
    const Resolved r = Resolve(path);
    const auto it = r.valid && !r.trailingSlash ? nodes_.find(r.key) : nodes_.end();
    if (it == nodes_.end() || it->second->folder) {
        return nullptr;
    }
    Node& node = *it->second;
    // Two halves of one sharing rule: a writer is turned away while a handle lets others only
    // read, and an opener that lets others only read is turned away while anyone writes. The lock
    // is asked before these tests, so a try that would fail on them still uses up one locked open.
    if (node.unopenable || RefusedByLock(node) || node.exclusiveOpen ||
        (forWriting && ((node.attributes & kReadOnly) != 0 || node.writeDenials > 0)) ||
        (others == OthersMay::OnlyRead && node.writers > 0)) {
        return nullptr;
    }
    MemoryFile::Mode mode;
    // Handles from here either read or write. Those of the Create calls do both.
    mode.read = !forWriting;
    mode.write = forWriting;
    mode.others = others;
    return std::make_unique<MemoryFile>(*this, it->second, mode);
}

std::unique_ptr<SysFile> MemorySystem::OpenForReading(const std::string& path, OthersMay others) {
    return Open(path, false, others);
}

std::unique_ptr<SysFile> MemorySystem::OpenExistingForWriting(const std::string& path) {
    auto file = OpenUnlinkedForWriting(path);
    Log("OpenWrite " + path + (file ? " ok" : " failed"));
    return file;
}

std::unique_ptr<SysFile> MemorySystem::OpenUnlinkedForWriting(const std::string& path) {
    const Node* node = Find(path);
    // Links are refused ahead of Open, so such a try does not count against lockedOpens.
    if (node != nullptr && (node->reparsePoint || node->hardLinked)) {
        return nullptr;
    }
    return Open(path, true, OthersMay::ReadAndWrite);
}

// The node is not put into nodes_: no path finds it, Listing leaves it out, and it goes away with
// its one handle.
std::unique_ptr<SysFile> MemorySystem::CreatePrivateFile() {
    auto node = std::make_shared<Node>();
    node->display = "(private)";
    node->isPrivate = true;
    // Taken from the system, since no path leads to this node for staging a read failure later.
    node->failAfter = privateFailAfter_;
    ++privateFiles;
    MemoryFile::Mode mode;
    mode.read = true;
    mode.write = true;
    mode.exclusive = true;
    return std::make_unique<MemoryFile>(*this, std::move(node), mode);
}

std::unique_ptr<SysFile> MemorySystem::CreateExclusive(const std::string& path) {
    const Resolved r = Resolve(path);
    std::shared_ptr<Node> node;
    // A bad path, a drive's root or a missing parent leaves node empty, which ends in the one
    // failed log line and a null result.
    if (r.valid && !r.trailingSlash && r.display.size() > 2 && ParentIsFolder(r.key)) {
        const auto it = nodes_.find(r.key);
        if (it == nodes_.end()) {
            node = std::make_shared<Node>();
            node->display = r.display;
            nodes_[r.key] = node;
        } else {
            Node& old = *it->second;
            // Replacing needs the file to ourselves and, as CREATE_ALWAYS does, refuses
            // read-only, hidden and system files.
            const bool refused = old.folder || old.unopenable || RefusedByLock(old) ||
                                 old.undeletable || old.openHandles > 0 || old.writers > 0 ||
                                 (old.attributes & (kReadOnly | kHidden | kSystem)) != 0;
            if (!refused) {
                // Keeps the old node and clears just its content, so conditions such as readPiece
                // stay in force for the new file.
                node = it->second;
                if (freeSpace_ >= 0) {
                    freeSpace_ += static_cast<int64_t>(node->data.size());
                }
                node->data.clear();
            }
        }
    }
    Log("Create " + path + (node ? " ok" : " failed"));
    if (!node) {
        return nullptr;
    }
    return std::make_unique<MemoryFile>(*this, node, MemoryFile::Mode{true, true, true});
}

namespace {
// Holds a path and not the folder itself. The methods that take a SysFolder join a name to Path()
// and resolve it anew each time.
class MemoryFolder final : public SysFolder {
  public:
    explicit MemoryFolder(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const override { return path_; }

  private:
    std::string path_;
};
}  // namespace

void MemorySystem::MakeReparsePoint(const std::string& path) {
    Require(path).reparsePoint = true;
}

void MemorySystem::MakeHardLinked(const std::string& path) {
    Require(path).hardLinked = true;
}

void MemorySystem::RefuseGuardedFiles(const std::string& folder) {
    guardedRefused_.push_back(Resolve(folder).key);
}

std::unique_ptr<SysFolder> MemorySystem::OpenFolder(const std::string& path) {
    const Node* node = Find(path);
    // A folder that is a reparse point is refused, so a caller that goes down level by level with
    // OpenFolderIn is stopped at the level where the link stands.
    const bool ok = node != nullptr && node->folder && !node->reparsePoint;
    Log("OpenFolder " + path + (ok ? " ok" : " failed"));
    if (!ok) {
        return nullptr;
    }
    return std::make_unique<MemoryFolder>(path);
}

std::unique_ptr<SysFolder> MemorySystem::OpenFolderIn(SysFolder& parent, const std::string& name) {
    const std::string path = parent.Path() + "\\" + name;
    const Node* node = Find(path);
    const bool ok = node != nullptr && node->folder && !node->reparsePoint;
    Log("OpenFolderIn " + parent.Path() + "|" + name + (ok ? " ok" : " failed"));
    if (!ok) {
        return nullptr;
    }
    return std::make_unique<MemoryFolder>(path);
}

bool MemorySystem::CreateFolderIn(SysFolder& parent, const std::string& name) {
    const bool ok = MakeFolder(parent.Path() + "\\" + name);
    Log("FolderIn " + parent.Path() + "|" + name + (ok ? " ok" : " failed"));
    return ok;
}

std::unique_ptr<SysFile> MemorySystem::OpenExistingForWriting(SysFolder& folder,
                                                              const std::string& name) {
    auto file = OpenUnlinkedForWriting(folder.Path() + "\\" + name);
    Log("OpenWrite " + folder.Path() + "|" + name + (file ? " ok" : " failed"));
    return file;
}

AppendFile MemorySystem::OpenForAppending(SysFolder& folder, const std::string& name) {
    const std::string path = folder.Path() + "\\" + name;
    const Resolved r = Resolve(path);
    AppendFile result;
    // Set ahead for every outcome; status tells whether the file was opened.
    result.error = 5;  // access denied, as Windows numbers it
    if (r.valid && !r.trailingSlash && r.display.size() > 2 && ParentIsFolder(r.key)) {
        auto it = nodes_.find(r.key);
        // A missing file is created first and then goes through the same tests, which a fresh node
        // passes.
        if (it == nodes_.end()) {
            auto node = std::make_shared<Node>();
            node->display = r.display;
            node->writeTime = ++clock_;
            it = nodes_.emplace(r.key, node).first;
        }
        Node& node = *it->second;
        // Links get a status of their own and are told apart before the lock is asked, so they use
        // up no locked open.
        if (node.reparsePoint) {
            result.status = AppendFile::ReparsePoint;
        } else if (node.hardLinked) {
            result.status = AppendFile::HardLinked;
        } else if (!node.folder && !node.unopenable && !RefusedByLock(node) &&
                   !node.exclusiveOpen && (node.attributes & kReadOnly) == 0 &&
                   node.writeDenials == 0) {
            MemoryFile::Mode mode;
            mode.write = true;
            // The handle is not exclusive, so several can be open at once, and each write goes to
            // the end as it is at that moment.
            mode.append = true;
            result.status = AppendFile::Opened;
            result.file = std::make_unique<MemoryFile>(*this, it->second, mode);
        }
    }
    Log("Append " + folder.Path() + "|" + name +
        (result.status == AppendFile::Opened ? " ok" : " failed"));
    return result;
}

std::unique_ptr<SysStagedFile> MemorySystem::CreateStaged(SysFolder& folder,
                                                          const std::string& name,
                                                          StagedAccess access) {
    const std::string path = folder.Path() + "\\" + name;
    const bool guarded = access == StagedAccess::Guarded;
    const Resolved r = Resolve(path);
    std::shared_ptr<Node> node;
    // An injected failure stands for a folder that takes no new file: the plain try that
    // follows a refused guarded one fails as well.
    bool refused = guarded ? InjectedFailure(Call::CreateStaged) : stagedRefused_ == path;
    // Remembered for just one further call: the next call sets it anew or clears it, whichever
    // path it names.
    stagedRefused_ = guarded && refused ? path : std::string();
    // Comes after stagedRefused_ is set, so this refusal is not remembered and the plain try that
    // follows can succeed.
    if (guarded && std::find(guardedRefused_.begin(), guardedRefused_.end(),
                             Resolve(folder.Path()).key) != guardedRefused_.end()) {
        refused = true;
    }
    // A name already in use is refused, so a staged file does not take over another one's node.
    if (r.valid && !r.trailingSlash && r.display.size() > 2 && ParentIsFolder(r.key) &&
        FindKey(r.key) == nullptr && !refused) {
        node = std::make_shared<Node>();
        node->display = r.display;
        // The file stays hidden until ResetAttributes. DeleteHiddenIn, which removes nothing
        // visible, can therefore clear away one that was left behind.
        node->attributes = kHidden;
        node->writeTime = ++clock_;
        nodes_[r.key] = node;
    }
    Log("CreateStaged " + folder.Path() + "|" + name + (guarded ? " guarded" : " plain") +
        (node ? " ok" : " failed"));
    if (!node) {
        return nullptr;
    }
    return std::make_unique<MemoryFile>(
        *this, node,
        MemoryFile::Mode{true, true, true, true, OthersMay::ReadAndWrite, folder.Path(), guarded});
}

// Gives the node a new name in the tree and puts it in place of a file already there. Refusals
// come before the first change to nodes_, so a failed move leaves each file under its old name.
SysStagedFile::Move MemorySystem::MoveStaged(const std::shared_ptr<Node>& node,
                                             const std::string& to) {
    using Move = SysStagedFile::Move;
    const Resolved target = Resolve(to);
    if (node->deletePending || !target.valid || target.trailingSlash ||
        target.display.size() <= 2 || !ParentIsFolder(target.key) ||
        InjectedFailure(Call::MoveReplacing)) {
        return Move::Refused;
    }
    const auto old = nodes_.find(target.key);
    // A move onto the file's own name, perhaps in another letter case, must not fail because of
    // the very handle it is made through.
    const bool self = old != nodes_.end() && old->second == node;
    if (old != nodes_.end() && !self) {
        // As on Windows: a read-only file or a folder is refused, a file that someone holds is
        // in use.
        Node& held = *old->second;
        if (held.folder || (held.attributes & kReadOnly) != 0 || held.unopenable) {
            return Move::Refused;
        }
        if (held.movesRefusedInUse > 0) {
            --held.movesRefusedInUse;
            return Move::TargetInUse;
        }
        // lockedOpens is only read here and not counted down, as a move is not an open.
        if (held.undeletable || held.lockedOpens != 0 || held.openHandles > 0 || held.writers > 0) {
            return Move::TargetInUse;
        }
    }
    // Looks for the node itself, and takes the old name out before the new one is set. For a move
    // onto its own name this empties the target's place.
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->second == node) {
            nodes_.erase(it);
            break;
        }
    }
    // A node moved onto its own name is already out of the tree, so only the content of another
    // file gives space back.
    if (const auto replaced = nodes_.find(target.key);
        replaced != nodes_.end() && freeSpace_ >= 0) {
        freeSpace_ += static_cast<int64_t>(replaced->second->data.size());
    }
    node->display = target.display;
    nodes_[target.key] = node;
    return Move::Moved;
}

void MemorySystem::Forget(const Node& node) {
    // Compares addresses, not names: AddFile may have put another node under the same name, and
    // that one must stay. When nothing matches, nothing happens.
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->second.get() == &node) {
            if (freeSpace_ >= 0) {
                freeSpace_ += static_cast<int64_t>(node.data.size());
            }
            nodes_.erase(it);
            return;
        }
    }
}

bool MemorySystem::DeleteFile(const std::string& path) {
    const bool ok = Erase(path);
    Log("Delete " + path + (ok ? " ok" : " failed"));
    return ok;
}

// Does the deletion without logging, so that DeleteFile and DeleteHiddenIn each write one line in
// their own form. Any open handle, writer or lock stops it, and lockedOpens is not counted down.
bool MemorySystem::Erase(const std::string& path) {
    const Resolved r = Resolve(path);
    const auto it = r.valid && !r.trailingSlash ? nodes_.find(r.key) : nodes_.end();
    bool ok = false;
    if (it != nodes_.end()) {
        const Node& node = *it->second;
        ok = !node.folder && (node.attributes & kReadOnly) == 0 && !node.undeletable &&
             node.lockedOpens == 0 && !node.unopenable && node.openHandles == 0 &&
             node.writers == 0;
        if (ok) {
            // The size is read before the erase, which may destroy the node that the reference
            // points to.
            if (freeSpace_ >= 0) {
                freeSpace_ += static_cast<int64_t>(node.data.size());
            }
            nodes_.erase(it);
        }
    }
    return ok;
}

bool MemorySystem::DeleteHiddenIn(SysFolder& folder, const std::string& name) {
    const std::string path = folder.Path() + "\\" + name;
    const Node* node = Find(path);
    // The hidden test comes before Erase, so a visible file of that name is left alone.
    const bool ok = node && !node->folder && (node->attributes & kHidden) != 0 && Erase(path);
    Log("DeleteHidden " + folder.Path() + "|" + name + (ok ? " ok" : " failed"));
    return ok;
}

bool MemorySystem::SetNormalAttributes(const std::string& path) {
    Node* node = Find(path);
    Log("Normal " + path + (node ? " ok" : " failed"));
    if (node == nullptr) {
        return false;
    }
    // Clears read-only along with the rest, after which the file passes that test in Erase and
    // MoveStaged.
    node->attributes = 0;
    return true;
}

bool MemorySystem::SetNormalAttributes(SysFolder& folder, const std::string& name) {
    Node* node = Find(folder.Path() + "\\" + name);
    // Attributes belong to the file: one reached through a link is refused, as the system does.
    const bool ok = node != nullptr && !node->reparsePoint && !node->hardLinked;
    Log("Normal " + folder.Path() + "|" + name + (ok ? " ok" : " failed"));
    if (!ok) {
        return false;
    }
    node->attributes = 0;
    return true;
}

bool MemorySystem::IsFolder(const std::string& path) {
    // Counts questions asked while the mode lacks kFailCriticalErrors, so that a test can demand
    // none. On Windows a question about a drive without a disk may then bring up a system error
    // box.
    if ((errorMode & kFailCriticalErrors) == 0) {
        ++unguardedProbes;
    }
    const Node* node = Find(path);
    return node != nullptr && node->folder;
}

std::optional<FoundEntry> MemorySystem::FindFirst(const std::string& path) {
    if ((errorMode & kFailCriticalErrors) == 0) {
        ++unguardedProbes;
    }
    const Resolved r = Resolve(path);
    // The root of a drive is not an entry in any folder, so it is not found here, while IsFolder
    // does know it.
    if (!r.valid || r.trailingSlash || r.display.size() <= 2) {
        return std::nullopt;
    }
    const Node* node = FindKey(r.key);
    if (node == nullptr) {
        return std::nullopt;
    }
    return FoundEntry{node->folder, node->data.size(), (node->attributes & kHidden) != 0};
}

bool MemorySystem::CreateFolder(const std::string& path) {
    const bool ok = MakeFolder(path);
    Log("Folder " + path + (ok ? " ok" : " failed"));
    return ok;
}

// Makes one level only. A missing parent, an existing name or a folder listed by RefuseFolder
// fails. The callers write the log line.
bool MemorySystem::MakeFolder(const std::string& path) {
    const Resolved r = Resolve(path);
    const bool ok =
        r.valid && r.display.size() > 2 && ParentIsFolder(r.key) && FindKey(r.key) == nullptr &&
        std::find(refusedFolders_.begin(), refusedFolders_.end(), r.key) == refusedFolders_.end();
    if (ok) {
        auto node = std::make_shared<Node>();
        node->folder = true;
        node->display = r.display;
        nodes_[r.key] = node;
    }
    return ok;
}

// Hands back the previous mode so that the caller can restore it. Restoring counts as a call too.
unsigned MemorySystem::SetErrorMode(unsigned mode) {
    ++errorModeCalls;
    const unsigned previous = errorMode;
    errorMode = mode;
    return previous;
}

std::string MemorySystem::WindowsFolder() {
    ++windowsFolderQueries;
    return windowsFolder;
}

// Adds the closing backslash, so C:\Work comes back as C:\Work\. An empty drive means the current
// one.
std::string MemorySystem::CurrentFolder(const std::string& drive) {
    // Any other drive's current folder is its root here.
    if (drive.empty() || Upper(drive) == Upper(currentFolder_.substr(0, 2)))
        return currentFolder_ + "\\";
    return drive + "\\";
}

std::string MemorySystem::SystemFolder() {
    ++systemFolderQueries;
    return systemFolder;
}

namespace {
// Registry names ignore letter case, so paths are compared in upper case. Any root other than
// CurrentUser counts as HKLM.
std::string RegPath(RegRoot root, const std::string& key) {
    return (root == RegRoot::CurrentUser ? "HKCU\\" : "HKLM\\") + Upper(key);
}
}  // namespace

MemorySystem::RegKey* MemorySystem::FindRegKey(RegRoot root, const std::string& key) {
    const std::string path = RegPath(root, key);
    // Walks the keys in order of creation, the order in which ListSubkeys reports them.
    for (auto& [name, regKey] : regKeys_) {
        if (name == path) {
            return &regKey;
        }
    }
    return nullptr;
}

MemorySystem::RegKey& MemorySystem::MakeRegKey(RegRoot root, const std::string& key) {
    const size_t slash = key.rfind('\\');
    if (slash != std::string::npos) {
        // Makes the parents first: for A\B\C it calls itself with A\B, which calls it with A.
        // Parents that exist are found and kept.
        MakeRegKey(root, key.substr(0, slash));
    }
    if (RegKey* found = FindRegKey(root, key)) {
        return *found;
    }
    // The path is in upper case for comparing, while the key's own name keeps its spelling for
    // ListSubkeys.
    regKeys_.push_back({RegPath(root, key), RegKey{key, {}}});
    return regKeys_.back().second;
}

void MemorySystem::AddRegKey(RegRoot root, const std::string& key) {
    MakeRegKey(root, key);
}

void MemorySystem::SetRegText(RegRoot root, const std::string& key, const std::string& name,
                              const std::string& value) {
    // The first member marks readable text. SetRegOtherType stores false there, which ReadRegText
    // reports as WrongType.
    MakeRegKey(root, key).values[Upper(name)] = {true, value};
}

void MemorySystem::SetRegOtherType(RegRoot root, const std::string& key, const std::string& name) {
    MakeRegKey(root, key).values[Upper(name)] = {false, std::string()};
}

RegText MemorySystem::ReadRegText(RegRoot root, const std::string& key, const std::string& name) {
    // Counted ahead of the lookup, so reads that find nothing count too.
    ++registryReads;
    const RegKey* regKey = FindRegKey(root, key);
    if (regKey == nullptr) {
        return {RegText::KeyMissing, {}};
    }
    const auto it = regKey->values.find(Upper(name));
    if (it == regKey->values.end()) {
        return {RegText::ValueMissing, {}};
    }
    if (!it->second.first) {
        return {RegText::WrongType, {}};
    }
    return {RegText::Ok, it->second.second};
}

std::optional<std::vector<std::string>> MemorySystem::ListSubkeys(RegRoot root,
                                                                  const std::string& key) {
    // A missing key gives no list at all, while a key without subkeys gives an empty one.
    if (FindRegKey(root, key) == nullptr) {
        return std::nullopt;
    }
    const std::string prefix = RegPath(root, key) + "\\";
    std::vector<std::string> names;
    for (const auto& [path, regKey] : regKeys_) {
        // The backslash at the end of the prefix keeps out the key itself and names that merely
        // begin like it. A further backslash means a deeper level, which is left out.
        if (path.rfind(prefix, 0) == 0 && path.find('\\', prefix.size()) == std::string::npos) {
            names.push_back(regKey.name.substr(regKey.name.rfind('\\') + 1));
        }
    }
    return names;
}

// Returns at once and only adds up the time. The hook gets the running number of the wait, so a
// test can, say, release a file at the third one as another process would.
void MemorySystem::Sleep(unsigned milliseconds) {
    ++sleeps;
    sleptMs += milliseconds;
    if (onSleep) {
        onSleep(sleeps);
    }
}
