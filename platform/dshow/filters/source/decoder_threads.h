// decoder_threads.h — how many threads the "Media Video Decoder" may use for one stream (its
// codec's frame and slice threads, and its colour conversion).
//
// Automatic by default: one per core, at most kMaxDecoderThreads. The environment variable
// ZEL_DECODER_THREADS bounds it for a user (a positive number; anything else is ignored), and the
// control surface can fix it for a test that needs one thread (SetDecoderThreadLimit), which wins
// over both. Read when a decoder starts streaming, so a change applies from the next run on.
//
// Any thread may call these; the override is an atomic.
#pragma once

namespace zel_platform {

// libavcodec's own ceiling for automatic threads.
constexpr int kMaxDecoderThreads = 16;

// The bound in force: the override, else the environment's, else the cores (1..16).
int DecoderThreadLimit();
// 0 goes back to the environment's or the automatic bound; a positive n fixes it to n.
void SetDecoderThreadLimitOverride(int n);

}  // namespace zel_platform
