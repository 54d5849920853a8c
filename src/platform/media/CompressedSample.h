#pragma once
// One encoded sample (a compressed video frame or audio packet) with its times, as a
// pass-through reader output hands it to a pass-through writer input, unchanged.
#include "platform/media/MediaTime.h"

#include <cstddef>
#include <memory>

namespace kestrine::platform::media {

class CompressedSample {
public:
    struct Data;
    explicit CompressedSample(std::shared_ptr<const Data> data);

    MediaTime presentationTime() const;
    MediaTime decodeTime() const;
    MediaTime duration() const;
    bool isKeyframe() const;
    std::size_t size() const;
    const Data& data() const { return *data_; }

private:
    std::shared_ptr<const Data> data_;
};

} // namespace kestrine::platform::media
