/*
 * Turns field text into 32-bit integers or doubles, and checks it against limits and an optional
 * range. In both classes ParseValue reads the text and reports a value with an ok flag; GetValue
 * drops the flag, while Validate uses it, tests the bounds and chooses the message. Range messages
 * take their bounds from the shared parameter buffers, which must be filled before the message is
 * shown. The checked setters put the new text in the field first, validate it there and restore
 * the old text on failure.
 */
#include "framework/dialogs/c_number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <QLocale>
#include <QString>

#include "core/text/pascal_string.h"
#include "framework/text/param_text.h"
#include "framework/views/c_pane_border.h"

namespace pelrano {

namespace {

constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();

void setParam(int n, const std::string& text)
{
    copyCToPascal(dialogParamText(n), text.c_str());
}

std::string formatted(double value, std::int16_t decimals)
{
    UString text;
    text.appendDouble(value, decimals);
    return text.text8();
}

// The number a text wholly spells (an optional sign, digits, at most one '.' or `separator`,
// at least one digit), or nothing.
std::optional<double> wholeNumber(const std::u16string& units, char16_t separator)
{
    std::string spelled;
    bool seenPoint = false;
    bool seenDigit = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (i == 0 && (unit == u'+' || unit == u'-')) {
            spelled += static_cast<char>(unit);
        } else if (unit >= u'0' && unit <= u'9') {
            spelled += static_cast<char>(unit);
            seenDigit = true;
        } else if ((unit == u'.' || unit == separator) && !seenPoint) {
            spelled += '.';
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses an empty text, a lone sign and a lone point; ".5" and "5." have a digit and pass.
    if (!seenDigit)
        return std::nullopt;
    return UString(spelled.c_str()).toDouble();
}

std::string withMark(std::string marks, const std::string& mark)
{
    return marks.empty() ? mark : marks + " " + mark;
}

// The range message when there is a range (the parameters already set), else the plain one.
void showNumberError(CDialogText& field, bool hasRange)
{
    field.ShowValidationError(hasRange ? kMsgNumberRange : kMsgNumbersOnly);
}

} // namespace

char16_t localeDecimalSeparator()
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        name = std::getenv(variable);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (name != nullptr && *name != '\0')
            break;
    }
    if (name == nullptr || *name == '\0')
        return u'.';
    const QString point = QLocale(QString::fromLocal8Bit(name)).decimalPoint();
    // The result holds one UTF-16 unit, so a longer separator falls back to '.'.
    return point.size() == 1 ? point.at(0).unicode() : u'.';
}

ClassId CIntegerText::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CIntegerText::CIntegerText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                           std::int32_t height, std::int32_t h, std::int32_t v, SizingMode hSizing,
                           SizingMode vSizing, std::int16_t lineWidth, bool hScroll, bool vScroll,
                           bool required, std::int32_t minimum, std::int32_t maximum,
                           std::int32_t defaultValue, bool hasRange)
    : CDialogText(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, lineWidth, hScroll, vScroll,
                  required, kNoLengthLimit, true, false),
      m_minimum(minimum), m_maximum(maximum), m_defaultValue(defaultValue), m_hasRange(hasRange)
{
}

CIntegerText* CIntegerText::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CIntegerText*>(CDialogText::IsA(id));
}

std::string CIntegerText::DumpMarks() const
{
    const std::string marks = CDialogText::DumpMarks();
    if (!m_hasRange)
        return marks;
    return withMark(marks, "range=" + std::to_string(m_minimum) + ".." + std::to_string(m_maximum));
}

void CIntegerText::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // The flag selects the message and the dump mark; Validate compares with the bounds either
    // way. The bounds are not put in order, so a minimum above the maximum refuses every entry.
    m_hasRange = !(minimum == kSmallest && maximum == kLargest);
}

void CIntegerText::SetDefaultValue(std::int32_t value)
{
    m_defaultValue = value;
    m_required = false;
}

void CIntegerText::ParseValue(std::int32_t& value, bool& ok)
{
    UString text;
    GetTextString(text);
    const std::u16string& units = text.text();
    if (units.empty()) {
        // The default value is handed out even when the empty field is required and ok is false.
        ok = !m_required;
        value = m_defaultValue;
        return;
    }
    // From here on a failure returns with value untouched, which is why GetValue, starting from 0,
    // gives 0 for text that is not a number.
    ok = false;
    std::size_t i = 0;
    const bool negative = units[0] == u'-';
    if (negative || units[0] == u'+')
        ++i;
    std::uint32_t number = 0;
    for (; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // Tested before multiplying: 214748364 may still take a digit and gives at most
        // 2147483649, which fits 32 unsigned bits. Anything larger could wrap around and pass as a
        // small number.
        if (unit < u'0' || unit > u'9' || number > 214748364)
            return;
        number = number * 10 + static_cast<std::uint32_t>(unit - u'0');
    }
    if (number > static_cast<std::uint32_t>(kLargest)) {
        // The smallest value has no positive counterpart in 32 signed bits, so "-2147483648" is
        // answered here instead of by negation. "2147483648" and "-2147483649" fail.
        if (!negative || number != 2147483648U)
            return;
        value = kSmallest;
        ok = true;
        return;
    }
    ok = true;
    value = negative ? -static_cast<std::int32_t>(number) : static_cast<std::int32_t>(number);
}

std::int32_t CIntegerText::GetValue()
{
    std::int32_t value = 0;
    bool ok = false;
    ParseValue(value, ok);
    return value;
}

bool CIntegerText::Validate()
{
    if (!CDialogText::Validate())
        return false;
    std::int32_t value = 0;
    bool ok = false;
    ParseValue(value, ok);
    // An empty optional field is tested with its default: a default of 0 in a range of 1 to 10
    // makes it invalid.
    if (ok && value >= m_minimum && value <= m_maximum)
        return true;
    if (m_hasRange) {
        setParam(1, std::to_string(m_minimum));
        setParam(2, std::to_string(m_maximum));
    }
    showNumberError(*this, m_hasRange);
    return false;
}

void CIntegerText::SetTextChecked(const UString& text)
{
    UString saved;
    GetTextString(saved);
    SetTextString(text);
    // A failed check has already shown its message; the old text is put back without being checked
    // again.
    if (!Validate())
        SetTextString(saved);
}

ClassId CDecimalText::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDecimalText::CDecimalText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                           std::int32_t height, std::int32_t h, std::int32_t v, SizingMode hSizing,
                           SizingMode vSizing, std::int16_t decimals)
    : CDialogTextFix(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, false, false, true),
      m_decimals(decimals)
{
    // Set here because the limit depends on the number of decimals. With both bounds left at 0, no
    // number but 0 would be valid.
    m_minimum = -Limit();
    m_maximum = Limit();
    if (CPaneBorder* border = GetBorder())
        border->SetMargin({-1, -1, 1, 1});
    SetAlignmentStyle(3);
    // The base constructor passes false for required, so this has to follow it.
    m_required = true;
}

CDecimalText* CDecimalText::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDecimalText*>(CDialogTextFix::IsA(id));
}

std::string CDecimalText::DumpMarks() const
{
    std::string marks = withMark(CDialogTextFix::DumpMarks(), "decimals=" + std::to_string(m_decimals));
    if (!m_hasRange)
        return marks;
    return withMark(marks,
                    "range=" + formatted(m_minimum, m_decimals) + ".." + formatted(m_maximum, m_decimals));
}

double CDecimalText::Limit() const
{
    // Leaves 15 digits in all, as many as a double reliably keeps. Two decimals give
    // 9999999999999, which is 13 digits before the point; 15 decimals leave only 0.
    return std::pow(10.0, 15 - m_decimals) - 1;
}

void CDecimalText::SetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // An exact comparison works because a caller passing Limit() gets the same computed number. It
    // uses the present decimals, so limits taken under another count are treated as a range.
    m_hasRange = !(minimum == -Limit() && maximum == Limit());
}

void CDecimalText::ParseValue(double& value, bool& ok)
{
    ok = true;
    UString text;
    GetTextString(text);
    if (text.length() == 0) {
        ok = !m_required;
        value = m_defaultValue;
        return;
    }
    const std::optional<double> number = wholeNumber(text.text(), localeDecimalSeparator());
    if (!number) {
        ok = false;
        value = text.toDouble();
        return;
    }
    const double limit = Limit();
    ok = *number >= -limit && *number <= limit;
    value = *number;
}

double CDecimalText::GetValue()
{
    double value = 0.0;
    bool ok = false;
    // The flag is ignored, so unlike the integer field, "12abc" gives 12 here.
    ParseValue(value, ok);
    return value;
}

bool CDecimalText::Validate()
{
    if (!CDialogText::Validate())
        return false;
    UString text;
    GetTextString(text);
    // ParseValue also clears ok for a number beyond the limits, so the spelling is tested
    // separately; misspelled text then gets the plain message even when there is a range.
    if (text.length() != 0 && !wholeNumber(text.text(), localeDecimalSeparator())) {
        showNumberError(*this, false);
        return false;
    }
    double value = 0.0;
    bool ok = false;
    ParseValue(value, ok);
    if (ok && value >= m_minimum && value <= m_maximum)
        return true;
    if (m_hasRange) {
        setParam(1, NumberText(m_minimum).text8());
        setParam(2, NumberText(m_maximum).text8());
    }
    showNumberError(*this, m_hasRange);
    return false;
}

UString CDecimalText::NumberText(double value) const
{
    std::u16string text = UString(formatted(value, m_decimals).c_str()).text();
    // Puts in the mark the user's locale shows; wholeNumber accepts it, so the field can read back
    // what it displays.
    std::replace(text.begin(), text.end(), u'.', localeDecimalSeparator());
    return UString(text);
}

void CDecimalText::SetValue(double value)
{
    UString saved;
    GetTextString(saved);
    SetTextUString(NumberText(value));
    // With a range of 0 to 100, one decimal and "95.5" in the field, SetValue(150) writes "150.0",
    // shows the range message and returns to "95.5".
    if (!Validate())
        SetTextUString(saved.length() == 0 ? UString("0") : saved);
}

} // namespace pelrano
