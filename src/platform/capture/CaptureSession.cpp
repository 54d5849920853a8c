/*
 * Connects device streams to outputs through a State that the session owns and each stream's Sink
 * reaches weakly. Configuration calls edit the input and output lists under `lock`, then apply()
 * publishes a new output list and starts or stops streams to match. Samples travel on the
 * producer's thread from the Sink through a deliver function to the outputs of the matching media
 * type. Where both mutexes are needed, `applying` is taken before `lock`, and `lock` is released
 * before streams stop or start.
 */
#include "platform/capture/CaptureSession.h"

#include "platform/capture/HostClock.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace kestrine::platform::capture {

// ---- CaptureDeviceInput ----

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::make(std::shared_ptr<CaptureDevice> device)
{
    if (!device)
        throw std::invalid_argument("no device");
    if (!device->isConnected())
        throw DeviceError(QStringLiteral("%1 is not connected.").arg(device->localizedName()));
    // The constructor is private and std::make_shared cannot reach it, hence the plain new.
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

// ---- CaptureSession ----

struct CaptureSession::State {
    using Outputs = std::vector<std::shared_ptr<CaptureOutput>>;

    mutable std::mutex lock; // guards everything up to `applying`
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    Outputs outputs;
    // Replaced whole by apply() and never changed in place, so a delivering thread can walk the
    // list without `lock`. An output removed meanwhile can still get the sample in progress.
    std::shared_ptr<const Outputs> live = std::make_shared<const Outputs>(); // what the devices deliver to
    int depth = 0;
    bool running = false;
    std::shared_ptr<const RuntimeErrorHandler> onError;
    SessionClock clock;

    // The outputs to deliver to; none while the session is not running.
    std::shared_ptr<const Outputs> deliveringTo() const
    {
        std::lock_guard guard(lock);
        return running ? live : nullptr;
    }

    std::mutex applying; // one apply() at a time; guards `streams`
    struct Running {
        std::shared_ptr<CaptureDeviceInput> input;
        std::unique_ptr<DeviceStream> stream;
    };
    // Entries outlive a runtime error: fail() only clears `running`, and the next apply() destroys
    // the streams.
    std::vector<Running> streams;
};

// Holds the state weakly: once the session has gone, a stream that still calls gets a default
// clock, and its samples and errors are discarded. A successful lock() keeps the state alive
// through that call.
class CaptureSession::Sink final : public SampleSink {
public:
    Sink(std::weak_ptr<State> state, MediaType mediaType) : state_(std::move(state)), mediaType_(mediaType) {}

    SessionClock clock() const override
    {
        const auto state = state_.lock();
        if (!state)
            return {};
        std::lock_guard guard(state->lock);
        return state->clock;
    }
    void video(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time) override
    {
        if (const auto state = state_.lock())
            deliverVideo(*state, frame, time);
    }
    void videoDropped() override
    {
        if (const auto state = state_.lock())
            deliverVideoDrop(*state);
    }
    void audio(const std::shared_ptr<const media::AudioBuffer>& buffer) override
    {
        if (const auto state = state_.lock())
            deliverAudio(*state, buffer);
    }
    void failed(const DeviceError& error) override
    {
        if (const auto state = state_.lock())
            fail(*state, error, mediaType_);
    }

private:
    std::weak_ptr<State> state_;
    const MediaType mediaType_; // of the device this sink's stream reads
};

CaptureSession::CaptureSession() : state_(std::make_shared<State>()) {}

CaptureSession::~CaptureSession()
{
    {
        std::lock_guard guard(state_->lock);
        state_->running = false;
        state_->depth = 0;
        // Outputs may outlive the session; clearing the flag lets another session accept them.
        for (const auto& output : state_->outputs)
            output->inSession_ = false;
    }
    apply(false);
}

template <class Change>
void CaptureSession::configure(Change change)
{
    bool now = false;
    {
        std::lock_guard guard(state_->lock);
        change(*state_);
        // Read under the same lock as the change. apply() has to wait until the guard is gone,
        // because it takes the non-recursive `lock` itself.
        now = state_->depth == 0;
    }
    if (now)
        apply(false);
}

void CaptureSession::beginConfiguration()
{
    std::lock_guard guard(state_->lock);
    ++state_->depth;
}

void CaptureSession::commitConfiguration()
{
    {
        std::lock_guard guard(state_->lock);
        // A commit without a begin is ignored, so the depth cannot fall below zero. After two
        // begins the depth goes 2, 1, 0, and only the second commit applies.
        if (state_->depth == 0 || --state_->depth > 0)
            return;
    }
    apply(false);
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const
{
    if (!input)
        return false;
    const auto& device = input->device();
    if (!device->isConnected() || !device->allowsInput())
        return false;
    std::lock_guard guard(state_->lock);
    // Looks at the edited list, not at the streams running, so within one configuration a camera
    // can be removed and another added in its place.
    return std::none_of(state_->inputs.begin(), state_->inputs.end(), [&](const auto& present) {
        return present == input || present->device()->mediaType() == device->mediaType();
    });
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    if (!canAddInput(input))
        throw std::logic_error("the session cannot add this input");
    configure([&](State& state) { state.inputs.push_back(input); });
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    configure([&](State& state) { std::erase(state.inputs, input); });
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const
{
    std::lock_guard guard(state_->lock);
    return state_->inputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    return output && !output->inSession_;
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output)
{
    // The exchange tests and claims the output in one step: if two sessions add it at once, one
    // reads false and goes on while the other throws.
    if (!output || output->inSession_.exchange(true))
        throw std::logic_error("the session cannot add this output");
    configure([&](State& state) { state.outputs.push_back(output); });
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output)
{
    configure([&](State& state) {
        // The flag is cleared only if this session held the output; a null pointer or another
        // session's output is left alone.
        if (std::erase(state.outputs, output) > 0)
            output->inSession_ = false;
    });
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const
{
    std::lock_guard guard(state_->lock);
    return state_->outputs;
}

void CaptureSession::startRunning()
{
    {
        std::lock_guard guard(state_->lock);
        if (state_->running)
            return;
        state_->running = true;
    }
    // Devices left from a run a runtime error ended are started afresh.
    apply(true);
}

void CaptureSession::stopRunning()
{
    {
        std::lock_guard guard(state_->lock);
        state_->running = false;
    }
    apply(false);
}

bool CaptureSession::isRunning() const
{
    std::lock_guard guard(state_->lock);
    return state_->running;
}

void CaptureSession::setRuntimeErrorHandler(RuntimeErrorHandler handler)
{
    auto shared = std::make_shared<const RuntimeErrorHandler>(std::move(handler));
    std::lock_guard guard(state_->lock);
    state_->onError = std::move(shared);
}

SessionClock CaptureSession::synchronizationClock() const
{
    std::lock_guard guard(state_->lock);
    return state_->clock;
}

void CaptureSession::setSyntheticClockOffset(double seconds)
{
    std::lock_guard guard(state_->lock);
    state_->clock = SessionClock::aheadOfHost(HostClock::time(seconds));
}

void CaptureSession::apply(bool restart)
{
    std::lock_guard applying(state_->applying);
    std::vector<std::shared_ptr<CaptureDeviceInput>> wanted;
    {
        std::lock_guard guard(state_->lock);
        // While the session is stopped `wanted` stays empty, so the loop below ends every stream.
        if (state_->running)
            wanted = state_->inputs;
        state_->live = std::make_shared<const State::Outputs>(state_->outputs);
    }
    // Stopping joins the devices' threads, which take the state's lock to deliver: never
    // under it.
    std::vector<std::unique_ptr<DeviceStream>> stopping;
    auto& streams = state_->streams;
    for (auto it = streams.begin(); it != streams.end();) {
        // Inputs are matched by pointer. With a camera and a microphone running, swapping the
        // camera ends its stream and leaves the microphone's untouched; `restart` ends both.
        if (restart || std::find(wanted.begin(), wanted.end(), it->input) == wanted.end()) {
            stopping.push_back(std::move(it->stream));
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
    // Destroys the old streams before the loop below starts new ones, so a restarted device does
    // not have two streams at once.
    stopping.clear();
    for (const auto& input : wanted) {
        const bool started = std::any_of(streams.begin(), streams.end(),
                                         [&](const State::Running& r) { return r.input == input; });
        if (!started)
            streams.push_back({input, input->device()->startStream(std::make_shared<Sink>(state_, input->device()->mediaType()))});
    }
}

void CaptureSession::deliverVideo(State& state, const std::shared_ptr<const image::PixelBuffer>& frame,
                                  const media::MediaTime& time)
{
    // Outputs are called without `lock`, so a slow one does not hold up isRunning() or the other
    // device's samples.
    if (const auto outputs = state.deliveringTo())
        for (const auto& output : *outputs)
            if (output->mediaType() == MediaType::video)
                output->receiveVideo(frame, time);
}

void CaptureSession::deliverVideoDrop(State& state)
{
    if (const auto outputs = state.deliveringTo())
        for (const auto& output : *outputs)
            if (output->mediaType() == MediaType::video)
                output->receiveVideoDrop();
}

void CaptureSession::deliverAudio(State& state, const std::shared_ptr<const media::AudioBuffer>& buffer)
{
    if (const auto outputs = state.deliveringTo())
        for (const auto& output : *outputs)
            if (output->mediaType() == MediaType::audio)
                output->receiveAudio(buffer);
}

void CaptureSession::fail(State& state, const DeviceError& error, MediaType failed)
{
    std::shared_ptr<const RuntimeErrorHandler> handler;
    {
        std::lock_guard guard(state.lock);
        // If a second device fails as well, it finds `running` false and returns, so one run
        // reports at most one error.
        if (!state.running)
            return;
        state.running = false;
        handler = state.onError;
    }
    // Called after `lock` is released, since the handler may call isRunning(), which takes it. The
    // pointer is null if no handler was ever set, and the function is empty if an empty one was.
    if (handler && *handler)
        (*handler)(error, failed);
}

} // namespace kestrine::platform::capture
