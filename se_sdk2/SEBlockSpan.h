// The part of a block call a routine may touch.
//
// The host promises offset + count <= block size (SEProcessEntry); a routine that holds to the
// block it was opened with cannot be made to read or write outside the host's buffers even by a
// host that breaks the promise.
#pragma once

#include <cstdint>

// module -> framework, block, real-time: how many samples from offset on lie inside a block of
// blockSize samples: count, cut at the block's end; 0 for a count of 0 or less or an offset
// outside the block (a call with count 0 may carry offset == blockSize).
inline int32_t samplesInBlock(int32_t blockSize, int32_t offset, int32_t count) {
    if (count <= 0 || offset < 0 || offset >= blockSize) return 0;
    return count < blockSize - offset ? count : blockSize - offset;
}
