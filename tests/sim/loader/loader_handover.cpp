/*
 * Hands the pty from an LpcSim boot ROM to a LoaderSim when a start leaves the ROM for RAM, and
 * keeps a copy of the RAM as the ROM left it.
 */
#include "tests/sim/loader/loader_handover.h"

#include <utility>

namespace sim {

LoaderHandover::LoaderHandover(LpcSim& lpc, const loader::LoaderConfig& config, LoaderSim::Options options,
                               LpcSim::ResetHook observer)
    : lpc_(lpc), loader_(std::make_unique<LoaderSim>(lpc.pty(), config, options))
{
    lpc_.setOnReset([this, observer = std::move(observer)](const ResetEvent& ev) {
        if (observer)
            observer(ev);
        const lpc::PartInfo& part = lpc_.part();
        // Starts outside RAM reach the observer but hand nothing over.
        if (ev.entry < part.ramStart || ev.entry > part.ramEnd)
            return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            ram_ = lpc_.ram();
        }
        ++handovers_;
        // The bytes takeUnread returns go to the loader so it handles what the line already
        // carried.
        loader_->start(loader::Persona::Loader, true, lpc_.takeUnread());
    });
}

LoaderHandover::~LoaderHandover()
{
    // The hook, which uses this object, is removed before either simulator stops.
    lpc_.setOnReset(nullptr);
    lpc_.stop();
    loader_->stop();
}

void LoaderHandover::resetPart()
{
    // The loader stops first so that it no longer serves the pty when the ROM does.
    loader_->stop();
    lpc_.reset(true);
}

std::vector<std::uint8_t> LoaderHandover::ramAtStart() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return ram_;
}

} // namespace sim
