#pragma once

#include <cstdint>
#include <memory>

#include "framework/views/c_environs.h"

namespace pelrano {

// A drawing environment that selects a text font around a pane's drawing: font number (of
// the application's font list), size in points, style bits (1 bold, 2 italic, 4 underline)
// and a drawing mode that is stored and copied but never applied. With the save flag the
// font current before Save is put back by Restore. Main thread.
class CTextEnvirons : public CEnvironment {
public:
    explicit CTextEnvirons(bool saveFlag);
    // Copies the settings, the saved settings and the flag (not the rest of the chain).
    CTextEnvirons(const CTextEnvirons& other);
    CTextEnvirons& operator=(const CTextEnvirons&) = delete;

    CTextEnvirons* IsA(ClassId id) override;
    std::unique_ptr<CEnvirons> Copy() const override;
    // The pen's initial state; then, when a drawing context is current: with the save flag the
    // current font number, size and style are saved; the own font, size and style selected.
    void Save() override;
    // With the save flag and a context: the saved font, size and style selected again.
    void Restore() override;

    void SetSaveFlag(bool save) { m_saveFlag = save; }
    bool GetSaveFlag() const { return m_saveFlag; }
    void SetTextInfo(std::int16_t font, std::int16_t size, std::int16_t style, std::int16_t mode);
    void GetTextInfo(std::int16_t& font, std::int16_t& size, std::int16_t& style, std::int16_t& mode) const;

    static ClassId classId();

private:
    std::int16_t m_font = 0;
    std::int16_t m_size = 0;
    std::int16_t m_style = 0;
    std::int16_t m_mode = 0;
    std::int16_t m_savedFont = 0;
    std::int16_t m_savedSize = 0;
    std::int16_t m_savedStyle = 0;
    std::int16_t m_savedMode = 0;
    bool m_saveFlag;
};

} // namespace pelrano
