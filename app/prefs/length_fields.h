#pragma once

#include <map>

#include "core/text/ustring.h"

namespace pelrano {

class CDecimalText;

// Whether the user's measuring system is metric, from the measurement locale (LC_ALL, else
// LC_MEASUREMENT, else LANG, read now) through QLocale: only the U.S. system measures in inches;
// the C and POSIX locales, an empty or unknown name are metric.
bool localeMeasuresMetric();

// What a length field holds: the image print size or one of the margins.
enum class LengthKind { ImagePrintSize, Margin };

// The settings dialog's length fields: lengths kept in millimetres, shown in the unit of the
// user's locale, millimetres with no decimals or inches with 2 (the millimetres times 1/25.4,
// rounded half away from zero), after the locale's decimal separator, as the field reads them. A field's
// range holds in the shown unit: from the kind's minimum (0.01 for the print size, -100 for a margin) to
// 1000, kept within what the settings reader keeps (print size 10 to 10000 mm, margins -100 mm up to 1000 mm,
// 1000 excluded), both bounds at the field's decimals.
//
// Reading back: a field whose text is still the one shown gives the stored millimetres exactly
// (an untouched 10 mm stays 10 although it showed 0.39 inches); a changed one gives its value
// (times 25.4 in inches, not rounded), held inside the reader's range so that a bound the
// rounding let through cannot make the reader drop the setting.
//
// Lifetime: one per dialog; the fields must outlive their use here. Main thread.
class LengthFields {
public:
    explicit LengthFields(bool metric) : m_metric(metric) {}

    bool metric() const { return m_metric; }
    // "mm" or "inches".
    const char* unitText() const { return m_metric ? "mm" : "inches"; }
    // Sets the field's decimals, text and range; no check runs, so no message shows.
    void show(CDecimalText& field, double millimetres, LengthKind kind);
    // The field's length in millimetres.
    double read(CDecimalText& field) const;

private:
    struct Shown {
        UString text;
        double millimetres = 0;
        LengthKind kind = LengthKind::Margin;
    };
    bool m_metric;
    std::map<const CDecimalText*, Shown> m_shown;
};

} // namespace pelrano
