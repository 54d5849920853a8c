#pragma once
// What a video input of an AssetWriter that expects its data in real time (a take's tracks)
// holds: the pools of frames on their way to such an input are sized from it.
namespace kestrine::platform::media {

// Frames such an input queues for its encoder at most; a full queue refuses the next frame.
// Four frames (133 ms) cover an encoder's slow frames (its key frames); an encoder that falls
// further behind keeps its queue full whatever its length, so a longer queue only holds more
// 2560 × 1600 frames (6 MB each, in three pools) and makes each frame later. On two busy
// processors a take wrote as many frames with four as with eight (bench_capture_take).
inline constexpr int liveVideoQueue = 4;

} // namespace kestrine::platform::media
