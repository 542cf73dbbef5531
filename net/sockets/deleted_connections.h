#pragma once

namespace pelrano {

// The deleted-connection table: the addresses of the last 100 destroyed connections. Code that
// has called a handler which may destroy its connection asks isDeletedConnection afterwards,
// before it touches the object again. Addresses are only compared, never dereferenced; one is
// reported until 100 further connections have been destroyed.
//
// Thread: the loop thread of the connections (no lock, as every connection runs there).

// Stores the address in the next slot; after slot 99 the newest overwrites the oldest.
void recordDeletedConnection(const void* connection);
// Forgets every slot holding the address (a new object built where a destroyed one was).
void forgetDeletedConnection(const void* connection);
// False while the table was never used; else whether a slot holds the address.
bool isDeletedConnection(const void* connection);

} // namespace pelrano
