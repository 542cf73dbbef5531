#include "app/prefs/length_fields.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/time/units.h"
#include "framework/dialogs/c_number_text.h"

namespace pelrano {

namespace {

struct LengthLimits {
    double fieldMinimum; // in the shown unit, either unit
    double readerMinimum;
    double readerMaximum; // millimetres
    bool maximumExcluded;
};

constexpr double kLengthFieldMaximum = 1000.0;

LengthLimits limitsOf(LengthKind kind)
{
    if (kind == LengthKind::ImagePrintSize)
        return {0.01, 10.0, 10000.0, false};
    return {-100.0, -100.0, 1000.0, true};
}

std::string measurementLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

} // namespace

bool localeMeasuresMetric()
{
    std::string name = measurementLocaleName();
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return true;
    const QLocale locale(QString::fromStdString(name));
    return locale.measurementSystem() != QLocale::ImperialUSSystem;
}

void LengthFields::show(CDecimalText& field, double millimetres, LengthKind kind)
{
    const std::int16_t decimals = m_metric ? 0 : 2;
    const double factor = m_metric ? 1.0 : 25.4;
    const LengthLimits limits = limitsOf(kind);
    const double shown = m_metric ? millimetres : millimetresToInches(millimetres);
    double minimum = roundToDecimals(std::max(limits.fieldMinimum, limits.readerMinimum / factor), decimals);
    double maximum = std::min(kLengthFieldMaximum, limits.readerMaximum / factor);
    const double step = std::pow(10.0, -decimals);
    maximum = std::floor(maximum / step + 1e-9) * step;
    if (limits.maximumExcluded && maximum * factor >= limits.readerMaximum)
        maximum -= step;
    minimum = std::min(minimum, maximum);

    field.SetDecimals(decimals);
    const UString text = field.NumberText(shown);
    field.SetTextString(text);
    field.SetRange(minimum, maximum);
    m_shown[&field] = Shown{text, millimetres, kind};
}

double LengthFields::read(CDecimalText& field) const
{
    UString text;
    field.GetTextString(text);
    const auto shown = m_shown.find(&field);
    if (shown != m_shown.end() && text == shown->second.text)
        return shown->second.millimetres;
    const double value = field.GetValue();
    double millimetres = m_metric ? value : inchesToMillimetres(value);
    const LengthLimits limits = limitsOf(shown != m_shown.end() ? shown->second.kind : LengthKind::Margin);
    const double top = limits.maximumExcluded ? std::nextafter(limits.readerMaximum, limits.readerMinimum)
                                              : limits.readerMaximum;
    return std::clamp(millimetres, limits.readerMinimum, top);
}

} // namespace pelrano
