/*
 * Computes one step of the start-up status line from the elapsed time and a snapshot of the
 * program's state. startupStatusStep decides whether the sequence is over and sets the fraction;
 * statusTextAt tests its time limits in rising order, so the first one that holds picks the text.
 * Nothing is kept between calls, so a late or repeated step still gives the text for its own time.
 */
#include "app/banners/startup_status.h"

#include <algorithm>
#include <cstddef>

#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

UString startupLineText(const char* key)
{
    return AppLanguage::lookup(key);
}

UString startupLineText(const char* key, const UString& parameter)
{
    UString text = AppLanguage::lookup(key);
    text.replaceAll("^0", parameter, false);
    return text;
}

// floor(value) limited to 0 ... n.
std::size_t statusPosition(double value, std::size_t n)
{
    // Written as a negation so that NaN gives 0 too; converting NaN to an integer is undefined.
    if (!(value > 0))
        return 0;
    const double limited = std::min(value, static_cast<double>(n));
    return static_cast<std::size_t>(limited);
}

UString statusTextAt(double t, const StartupStatusInputs& in)
{
    const std::size_t n = in.printers.size();
    if (t < 1.0)
        return startupLineText("START_STARTING");
    if (t < 2.5) {
        if (t >= 1.5 && !in.listeningAddress.isEmpty()) {
            UString text = startupLineText("START_NETWORK_LISTENING");
            text += " ";
            text += in.listeningAddress;
            return text;
        }
        return startupLineText("START_CHECKING_NETWORK");
    }
    if (t < 3.0)
        return startupLineText("START_CHECKING_PRINTERS");
    if (t < 5.0) {
        // With 4 printers at t = 4.2 this is 1.2 * 0.5 * 4 = 2.4, so printers[2] is named. An
        // empty list gives position 0, which fails the test below.
        const std::size_t i = statusPosition((t - 3.0) * 0.5 * static_cast<double>(n), n);
        if (i < n)
            return startupLineText("START_DISPLAY_PRINTER", in.printers[i].name);
        return startupLineText("START_CHECKING_PRINTERS");
    }
    if (t < 5.5)
        return startupLineText("START_CHECKING_FAX_PRINTERS");
    if (t < 6.5) {
        // With 4 printers of which only printers[1] can fax, its name shows until t = 6.0; from
        // then on the position is 2 and the search down from the end stops before reaching it.
        const std::size_t from = statusPosition((t - 5.5) * static_cast<double>(n), n);
        for (std::size_t i = n; i > from; --i) {
            if (in.printers[i - 1].canFax)
                return startupLineText("START_DISPLAY_FAX_PRINTER", in.printers[i - 1].name);
        }
        return startupLineText("START_CHECKING_FAX_PRINTERS");
    }
    if (t < 6.8)
        return startupLineText("START_SHARED_FILES");
    if (t < 7.1) {
        if ((in.flags & PreferencesFlag::allowFileSharing) != 0)
            return startupLineText("START_NO_SHARED_FILES");
        return startupLineText("START_SHARED_FILES_DIR", in.sharedFolder);
    }
    if (t < 7.6)
        return startupLineText("START_CHECK_PROXY");
    if (t < 8.2) {
        if ((in.flags & (PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud)) != 0)
            return startupLineText("START_PROXY_STARTING");
        return startupLineText("START_PROXY_DISABLED");
    }
    if (t < 9.0) {
        if ((in.flags & PreferencesFlag::allowClipReceive) != 0)
            return startupLineText("START_CLIPBOARD_ON");
        return startupLineText("START_CLIPBOARD_OFF");
    }
    if ((in.flags & PreferencesFlag::runHidden) != 0)
        return startupLineText("START_HIDING_WINDOW");
    return startupLineText("START_NOT_SYSTEM_TRAY");
}

} // namespace

StartupStatusStep startupStatusStep(double t, const StartupStatusInputs& inputs)
{
    StartupStatusStep step;
    const auto fraction = static_cast<float>(t * 0.1);
    // t = 11 gives 1.1F itself and still counts as running.
    if (fraction > 1.1F) {
        step.fraction = 1.0;
        step.finished = true;
        return step;
    }
    step.text = statusTextAt(t, inputs);
    // From 10 s to 11 s the bar stays full while the text still shows.
    step.fraction = (t >= 5.5 && t < 6.5) ? 0.55 : std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    return step;
}

} // namespace pelrano
