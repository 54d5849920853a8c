#pragma once
// What a video input of an AssetWriter that expects its data in real time (a take's tracks)
// holds: the pools of frames on their way to such an input are sized from it.
namespace kestrine::platform::media {

// Frames such an input queues for its encoder at most; a full queue refuses the next frame.
inline constexpr int liveVideoQueue = 8;

} // namespace kestrine::platform::media
