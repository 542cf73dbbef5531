#include "net/http/http_request.h"

#include <cstring>

namespace pelrano {

void HTTPRequest::setMethod(const char* name)
{
    keepAlive = 0;
    method = name;
    if (std::strcmp(name, "POST") == 0)
        header.addField("Content-Type", "application/x-www-form-urlencoded");
    else if (std::strcmp(name, "GET") == 0)
        header.addField("Content-Type", "text/html");
}

} // namespace pelrano
