// libcurl's memory, zeroed before each block goes back to the C library.
// libcurl builds each request in blocks of its own (the header lines with
// the bearer token, a small body such as a password or a code appended to
// them) and reads answers into others; freed as they are, they kept those
// secrets in the heap long after the transfer.
#pragma once

namespace marlin::net::detail {

// curl_global_init with the wiping allocator: once, before any other
// libcurl call that allocates. False when libcurl cannot be set up.
bool init_curl_with_wiping_memory() noexcept;

}  // namespace marlin::net::detail
