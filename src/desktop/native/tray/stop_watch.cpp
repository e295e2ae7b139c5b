/*
 * Decides, one status reading at a time, whether the tray should tell, replace or withdraw the
 * daemon-stopped notice, by moving through the phases never connected, connected, gone and told.
 */
#include "desktop/native/tray/stop_watch.hpp"

namespace pellamy::desktop::native::tray {

StopWatch::Say StopWatch::observe(bool connected, std::uint64_t checked_at, Clock::time_point now) {
    if (connected) {
        const bool told = phase_ == Phase::told;
        phase_ = Phase::connected;
        if (!told) {
            return Say::nothing;
        }
        back_at_ = now;
        return Say::withdraw;
    }
    switch (phase_) {
        case Phase::never_connected:
        case Phase::told:
            return Say::nothing;
        case Phase::connected:
            phase_ = Phase::gone;
            last_probe_ = checked_at;
            probes_gone_ = 0;
            flapping_ = back_at_ && now - *back_at_ < flap_window;
            return Say::nothing;
        case Phase::gone:
            break;
    }
    // A repeated reading of one probe counts once, so with probes_before_telling at 2 the notice
    // comes on the second new probe after the one that first found the daemon gone.
    if (checked_at == last_probe_) {
        return Say::nothing;
    }
    last_probe_ = checked_at;
    if (++probes_gone_ < probes_before_telling) {
        return Say::nothing;
    }
    phase_ = Phase::told;
    return flapping_ ? Say::tell_in_place : Say::tell;
}

}  // namespace pellamy::desktop::native::tray
