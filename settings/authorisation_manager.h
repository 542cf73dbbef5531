#pragma once

#include <cstdint>

#include "core/text/list.h"
#include "settings/authorisation_holder.h"

namespace pelrano {

class DataStream;

// The stored OAuth authorisations: the holders, one per account, owned by the manager. Of the
// manager only the holders are stored: an object list of AuthorisationHolder records, which the
// settings file places behind its own object version (kStoredVersion). The token exchange itself
// and its delegates live with the mail code. Main thread.
class AuthorisationManager : public CoreClass {
public:
    static constexpr std::int16_t kStoredVersion = 1;

    AuthorisationManager() : m_holders(true, List<AuthorisationHolder>::kDefaultGrowthStep) {}

    // The first holder of the same kind whose host and user name equal the info's ignoring case,
    // or null.
    AuthorisationHolder* findHolder(const AuthorisationInfo& info) const;
    // findHolder, else a new holder for a copy of the info, appended.
    AuthorisationHolder* holderFor(const AuthorisationInfo& info);

    List<AuthorisationHolder>& holders() { return m_holders; }
    const List<AuthorisationHolder>& holders() const { return m_holders; }

    // The holders as an object list; reading replaces them (the stream's factory must build
    // class code 0x626F).
    void write(DataStream& stream) const;
    void read(DataStream& stream);

private:
    List<AuthorisationHolder> m_holders;
};

} // namespace pelrano
