#pragma once

namespace pelrano {

class UString;

// True when the host names Google's mail, programming-interface or documents services: it
// contains, ignoring case, "gmail.com", "googlemail.com", "google.com", "googleapis.com" or
// "docs.google".
bool isGoogleHost(const UString& host);

} // namespace pelrano
