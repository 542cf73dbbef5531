#include "server/wire/envelope_factory.h"

#include "server/wire/error_response.h"
#include "server/wire/hello_response.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

namespace {

template <class T> EnvelopeFactory::Maker plainMaker()
{
    return [] { return std::make_unique<T>(); };
}

} // namespace

void EnvelopeFactory::registerType(const char* type, Maker maker)
{
    m_makers[type] = std::move(maker);
}

std::unique_ptr<EnvelopeCore> EnvelopeFactory::create(const UString& type) const
{
    const auto found = m_makers.find(type.toMultiByte(kCodePageUTF8));
    if (found == m_makers.end())
        return nullptr;
    return found->second();
}

bool EnvelopeFactory::knows(const UString& type) const
{
    return m_makers.count(type.toMultiByte(kCodePageUTF8)) != 0;
}

EnvelopeFactory EnvelopeFactory::withReplies()
{
    EnvelopeFactory factory;
    factory.registerType("success", plainMaker<SuccessResponse>());
    factory.registerType("error", plainMaker<ErrorResponse>());
    factory.registerType("hello", plainMaker<HelloResponse>());
    return factory;
}

} // namespace pelrano
