// A search of every block this test program gives back to the heap.
//
// heap_scan.cpp replaces the global operator new and delete (all forms but
// the over-aligned ones) of test_models. While a scan is active, every
// released block is searched for the marker (any piece of it: 12 bytes, or half of a short one)
// before it is freed, so a copy of a secret, or of most of it, that went back
// to the heap unwiped is counted. New blocks are handed out zeroed.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlin::models::testing {

class HeapScan {
public:
    // Starts counting released blocks that hold `marker`, which must
    // outlive the scan. One scan at a time.
    explicit HeapScan(std::string_view marker) noexcept;
    ~HeapScan();
    HeapScan(const HeapScan&) = delete;
    HeapScan& operator=(const HeapScan&) = delete;

    // Blocks released since the scan began, and those that held the marker.
    int released() const noexcept;
    int with_marker() const noexcept;
};

}  // namespace marlin::models::testing
