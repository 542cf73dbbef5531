#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// A node of the trees that XMLObjectParser builds. Subclasses create and own their children;
// these implementations do nothing and createChild answers null (the element is not wanted).
class XMLObject {
public:
    XMLObject() = default;
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;
    virtual ~XMLObject() = default;

    // The decoded text of an element that ended while this object was the innermost open one:
    // its own text, or the text of a child it did not want, under the child's name.
    virtual void setElementText(const UString& name, const UString& text);
    // This object's element ended.
    virtual void elementEnded();
    // A new child for the element `name`, owned by this object, or null when the element is not
    // wanted (its children and texts then go to this object).
    virtual XMLObject* createChild(const UString& name);
    // The raw start-tag text of this object's element (attributes as written).
    virtual void setTagText(const UString& tag);
};

// Stands for an element that its parent did not want: forwards children and texts to the
// parent, so such an element is transparent. Owned by the parser that made it.
class XMLEmptyObject : public XMLObject {
public:
    explicit XMLEmptyObject(XMLObject* parent) : m_parent(parent) {}

    void setElementText(const UString& name, const UString& text) override;
    XMLObject* createChild(const UString& name) override;

    XMLObject* parent() const { return m_parent; }

private:
    XMLObject* m_parent;
};

} // namespace pelrano
