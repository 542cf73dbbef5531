#include "core/text/list.h"

#include <algorithm>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

void raiseListIndexError(const char* /*context*/)
{
    throwAppException(AppException(kErrListIndex, AppLanguage::lookup("ERR_LIST_INDEX_OUT_OF_BOUNDS")));
}

void raiseUnexpectedError(const char* /*context*/)
{
    throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED")));
}

void raiseListSizeError(std::int64_t size)
{
    const std::string message = "Invalid list size in ensureSize():" + std::to_string(size);
    throwAppException(AppException(kErrUnexpected, UString(message.c_str())));
}

ListListener::~ListListener()
{
    if (m_list != nullptr)
        m_list->removeListener(this);
}

void ListListener::listItemChanged(ListBase& list, void*, std::int32_t)
{
    listChanged(list);
}

ListBase::~ListBase()
{
    detachListeners();
}

void ListBase::addListener(ListListener* listener)
{
    if (listener == nullptr)
        return;
    if (listener->m_list != nullptr)
        raiseListIndexError("List.addListener");
    if (m_listeners == nullptr)
        m_listeners = std::make_unique<std::vector<ListListener*>>();
    m_listeners->push_back(listener);
    listener->m_list = this;
}

void ListBase::removeListener(ListListener* listener)
{
    if (listener == nullptr)
        return;
    if (m_listeners != nullptr) {
        const auto it = std::find(m_listeners->begin(), m_listeners->end(), listener);
        if (it != m_listeners->end())
            m_listeners->erase(it);
        if (m_listeners->empty())
            m_listeners.reset();
    }
    // A listener attached to another list stays attached there: clearing its link would leave
    // that list holding a listener that no longer detaches itself when it is destroyed.
    if (listener->m_list == this)
        listener->m_list = nullptr;
}

bool ListBase::hasListener(const ListListener* listener) const
{
    if (listener == nullptr)
        return false;
    return m_listeners != nullptr &&
           std::find(m_listeners->begin(), m_listeners->end(), listener) != m_listeners->end();
}

void ListBase::tellListeners(void* item, std::int32_t kind)
{
    if (m_suspension > 0)
        return;
    // A listener may detach itself (or another) while it is told: the list of them is read again
    // each time (it goes when the last one detaches).
    for (std::size_t i = 0; m_listeners != nullptr && i < m_listeners->size(); ++i)
        (*m_listeners)[i]->listItemChanged(*this, item, kind);
}

void ListBase::detachListeners()
{
    if (m_listeners == nullptr)
        return;
    for (ListListener* listener : *m_listeners)
        listener->m_list = nullptr;
    m_listeners.reset();
}

} // namespace pelrano
