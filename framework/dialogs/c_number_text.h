#pragma once

#include <cstdint>
#include <string>

#include "framework/dialogs/c_dialog_text.h"

namespace pelrano {

// An integer field: a multi-line dialog field whose text must be a signed 32-bit decimal
// number ("+" or "-" first allowed; a lone sign is 0) within an optional range. An empty field
// has the default value and is valid unless required; SetDefaultValue clears required.
// Invalid entries show "This field accepts only numbers" (24), or with a range "This field
// accepts only numbers between ^1 and ^2." (25). Main thread.
class CIntegerText : public CDialogText {
public:
    CIntegerText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                 std::int16_t lineWidth, bool hScroll, bool vScroll, bool required, std::int32_t minimum,
                 std::int32_t maximum, std::int32_t defaultValue, bool hasRange);

    CIntegerText* IsA(ClassId id) override;
    bool Validate() override;
    // The field's marks, then "range=<min>..<max>" when it has one.
    std::string DumpMarks() const override;

    // Has range unless the range is the whole 32-bit range.
    virtual void SetRange(std::int32_t minimum, std::int32_t maximum);
    virtual void SetDefaultValue(std::int32_t value);
    // Sets the text and keeps it only when it validates (else the old text comes back).
    virtual void SetTextChecked(const UString& text);
    virtual std::int32_t GetValue();
    virtual void ParseValue(std::int32_t& value, bool& ok);

    static ClassId classId();

private:
    std::int32_t m_minimum;
    std::int32_t m_maximum;
    std::int32_t m_defaultValue;
    bool m_hasRange;
};

// The decimal separator of the user's locale (LC_ALL, else LC_NUMERIC, else LANG, read when
// asked): ',' for de_DE.UTF-8, '.' for the C locale or a name Qt does not know.
char16_t localeDecimalSeparator();

// A decimal field: single line, right-aligned, required, with `decimals` digits shown after
// the point. Its text must be wholly a number: an optional sign, digits and at most one
// decimal separator ('.' or the locale's, so "12,5" is 12.5 under a German locale), at least
// one digit, nothing else; "12abc", "abc" or " 12" fail with "This field accepts only numbers"
// (24), whatever the range. The number must lie within ±(10^(15 - decimals) - 1) and the
// optional range (25 with a range). Main thread.
class CDecimalText : public CDialogTextFix {
public:
    CDecimalText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                 std::int16_t decimals);

    CDecimalText* IsA(ClassId id) override;
    bool Validate() override;
    // The field's marks, "decimals=<n>", then "range=<min>..<max>" (with the decimals) when it
    // has one.
    std::string DumpMarks() const override;

    // Stores the count only (the range stays).
    virtual void SetDecimals(std::int16_t decimals) { m_decimals = decimals; }
    // The number as the field shows it, in the form it reads: the field's decimals after the
    // locale's decimal separator ("95,5" under de_DE.UTF-8, "95.5" in the C locale).
    UString NumberText(double value) const;
    // The number as NumberText shows it; when that does not validate, the old text comes
    // back ("0" when it was empty).
    virtual void SetValue(double value);
    virtual double GetValue();
    virtual void SetRange(double minimum, double maximum);
    // An empty text: the empty value, ok unless required. A whole number: its value, ok within
    // the limits. Any other text: the number it starts with (0 without one), not ok.
    virtual void ParseValue(double& value, bool& ok);

    std::int16_t GetDecimals() const { return m_decimals; }
    // 10^(15 - decimals) - 1.
    double Limit() const;

    static ClassId classId();

private:
    std::int16_t m_decimals;
    bool m_hasRange = false;
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_defaultValue = 0.0;
};

} // namespace pelrano
