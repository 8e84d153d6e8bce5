#include "heap_search.hpp"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/text/wipe.hpp"

namespace marlin::test_support {

MaskedText MaskedText::take(std::string& plain) {
    MaskedText out;
    out.append(plain);
    wipe_text(plain);
    return out;
}

void MaskedText::append(std::string_view plain) {
    for (const char c : plain) masked_.push_back(static_cast<unsigned char>(c) ^ kMask);
}

std::string MaskedText::unmask() const {
    std::string plain;
    plain.reserve(masked_.size());
    unmask_into(plain);
    return plain;
}

void MaskedText::unmask_into(std::string& out) const {
    for (const unsigned char m : masked_) out.push_back(static_cast<char>(m ^ kMask));
}

namespace {

constexpr std::uintptr_t kShadowSize = std::uintptr_t{1} << 40;

struct Region {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::string line;
};

// Private writable mappings that no file backs: the heap, the allocator's
// other arenas and large blocks, thread stacks. (A file's writable pages
// hold its data, not ours.)
std::vector<Region> writable_regions() {
    std::vector<Region> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
        if (!path.empty() && path != "[heap]" && path != "[stack]" && !path.starts_with("[anon")) continue;
        const std::size_t dash = range.find('-');
        const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // An address sanitizer's shadow (some 14 TiB) tells which bytes may
        // be used, not what they hold; no allocator asks for a mapping that
        // large.
        if (end - begin >= kShadowSize) continue;
        regions.push_back({begin, end, line});
    }
    return regions;
}

// The parts of a region whose pages are in memory: the script engine
// reserves tens of GiB that it never touches, and reading them would only
// map zero pages. (A page that was never written holds no copy.)
std::vector<Region> resident_parts(const Region& region) {
    std::vector<Region> parts;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPagesAtOnce = 1 << 18;
    std::vector<unsigned char> resident(kPagesAtOnce);
    std::uintptr_t run_begin = 0;
    bool in_run = false;
    for (std::uintptr_t at = region.begin; at < region.end;) {
        const std::size_t pages = std::min<std::uintptr_t>(kPagesAtOnce, (region.end - at) / page);
        if (::mincore(reinterpret_cast<void*>(at), pages * page, resident.data()) != 0) {
            std::fill_n(resident.begin(), pages, 0);  // gone meanwhile
        }
        for (std::size_t i = 0; i < pages; ++i, at += page) {
            const bool here = (resident[i] & 1) != 0;
            if (here && !in_run) run_begin = at;
            if (!here && in_run) parts.push_back({run_begin, at, region.line});
            in_run = here;
        }
    }
    if (in_run) parts.push_back({run_begin, region.end, region.line});
    return parts;
}

bool matches_at(const unsigned char* bytes, const MaskedText& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((bytes[i] ^ MaskedText::kMask) != text.masked(i)) return false;
    }
    return true;
}

}  // namespace

std::vector<Copy> find_copies(const MaskedText& text) {
    std::vector<Copy> copies;
    const std::size_t n = text.size();
    if (n == 0) return copies;
    // The window that the memory is read through is a mapping of its own,
    // left out of the search and wiped after. It is read with a copy call,
    // so that a block another thread unmaps meanwhile fails the read
    // instead of the process.
    constexpr std::size_t kWindow = 1 << 16;
    void* mapped = ::mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return copies;
    auto* window = static_cast<unsigned char*>(mapped);
    const auto window_begin = reinterpret_cast<std::uintptr_t>(window);
    const std::size_t step = kWindow - n;
    // The system may have joined the window's mapping to a neighbour: only
    // the window's own bytes are left out.
    std::vector<Region> regions;
    for (const Region& whole : writable_regions()) {
        for (Region& region : resident_parts(whole)) {
            if (region.end <= window_begin || region.begin >= window_begin + kWindow) {
                regions.push_back(std::move(region));
                continue;
            }
            if (region.begin < window_begin) regions.push_back({region.begin, window_begin, region.line});
            if (region.end > window_begin + kWindow) {
                regions.push_back({window_begin + kWindow, region.end, region.line});
            }
        }
    }
    for (const Region& region : regions) {
        for (std::uintptr_t at = region.begin; at + n <= region.end; at += step) {
            const std::size_t length = std::min<std::uintptr_t>(kWindow, region.end - at);
            iovec local{window, length};
            iovec remote{reinterpret_cast<void*>(at), length};
            const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
            if (got < static_cast<ssize_t>(n)) continue;
            // A place at `step` or later is searched again by the next
            // window when that one is long enough to hold it.
            const bool next_holds_the_tail = region.end - (at + step) >= n;
            const std::size_t last = next_holds_the_tail ? std::min<std::size_t>(step, got - n + 1) : got - n + 1;
            // Candidates are found by their first byte alone, which tells
            // nothing of the rest.
            const int first = text.masked(0) ^ MaskedText::kMask;
            for (std::size_t i = 0; i < last; ++i) {
                const void* hit = std::memchr(window + i, first, last - i);
                if (hit == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - window);
                if (matches_at(window + i, text)) copies.push_back({at + i, region.line});
            }
        }
    }
    wipe_bytes(window, kWindow);
    ::munmap(mapped, kWindow);
    return copies;
}

std::string describe(const std::vector<Copy>& copies) {
    std::ostringstream out;
    for (const Copy& copy : copies) {
        out << "\n  at 0x" << std::hex << copy.address << std::dec << " in " << copy.mapping << "\n    after: ";
        // Read as the search reads: the bytes may lie in no block of the
        // allocator's, or in one freed meanwhile.
        unsigned char before[48] = {};
        iovec local{before, sizeof before};
        iovec remote{reinterpret_cast<void*>(copy.address - sizeof before), sizeof before};
        if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof before)) continue;
        for (const unsigned char c : before) out << (c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
    }
    return out.str();
}

}  // namespace marlin::test_support
