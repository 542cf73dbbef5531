#pragma once

#include <memory>

#include "core/errors/class_id.h"
#include "framework/drawing/rect.h"

namespace pelrano {

class CPane;

// A link of a pane's chain of drawing environments: objects that set up part of the drawing
// state around a pane's drawing. Each link owns the rest of the chain. The chain runs in
// order for ApplyChain and BeginDrawChain and in reverse for RestoreChain and EndDrawChain, so
// the first link saves first and restores last. The hooks are empty here. Main thread.
class CEnvirons {
public:
    CEnvirons() = default;
    CEnvirons(const CEnvirons&) = delete;
    CEnvirons& operator=(const CEnvirons&) = delete;
    // Deletes the rest of the chain.
    virtual ~CEnvirons() = default;

    virtual CEnvirons* IsA(ClassId id);
    // A new environment of the same kind whose chain is a copy of this one's rest.
    virtual std::unique_ptr<CEnvirons> Copy() const;

    virtual void Save() {}
    virtual void Restore() {}
    // Around the pane's Draw; area in the pane's coordinates.
    virtual void BeginDraw(CPane& pane, const Rect& area);
    virtual void EndDraw(CPane& pane, const Rect& area);

    // Own Save, then the rest's ApplyChain.
    virtual void ApplyChain();
    // The rest's RestoreChain, then own Restore.
    virtual void RestoreChain();
    virtual void BeginDrawChain(CPane& pane, const Rect& area);
    virtual void EndDrawChain(CPane& pane, const Rect& area);
    // Adds the environment after the last link.
    virtual void Append(std::unique_ptr<CEnvirons> environment);

    CEnvirons* GetNext() const { return m_next.get(); }
    // Sets the rest of the chain (the old rest is deleted).
    void SetNext(std::unique_ptr<CEnvirons> next) { m_next = std::move(next); }

    static ClassId classId();

protected:
    // Copies the rest of the chain into `copy`.
    void copyRestInto(CEnvirons& copy) const;

private:
    std::unique_ptr<CEnvirons> m_next;
};

// An environment whose Save gives the pen its initial state: pen size 1 x 1, copy mode,
// solid pattern (the colour is left alone).
class CEnvironment : public CEnvirons {
public:
    CEnvironment* IsA(ClassId id) override;
    std::unique_ptr<CEnvirons> Copy() const override;
    void Save() override;

    static ClassId classId();
};

} // namespace pelrano
