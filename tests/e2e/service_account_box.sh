#!/bin/sh
# The installed service with its own system accounts, inside a private mount namespace (run it as
# root under `unshare --mount --propagation private`): /etc is a private copy, so the users,
# groups and PAM files made here vanish with the namespace, and so does /var/lib. It copies the program and its
# account helper into $BOX/bin, plays an earlier installation that put the service's user into
# the password group, makes a local account USER with PASSWORD, runs --install-service from the
# copy (systemctl is the fake), and then becomes the service: pelrano -s as the service's user,
# its data in $BOX's folders. With DELAY (seconds), every check through the installed helper
# takes that much longer: a slow account service.
#   service_account_box.sh BOX PROGRAM HELPER FAKE_SYSTEMCTL USER PASSWORD [DELAY]
set -eu
box=$1 program=$2 helper=$3 fake=$4 user=$5 password=$6 delay=${7:-}

cp -a /etc "$box/etc"
# A lock that another program held on the real files while they were copied is not ours.
rm -f "$box"/etc/*.lock
mount --bind "$box/etc" /etc
# The account helper's pace folder goes to /var/lib: a private one.
mkdir -p "$box/varlib"
mount --bind "$box/varlib" /var/lib
mount -t tmpfs tmpfs /run/systemd
mkdir /run/systemd/system
mkdir -p "$box/bin" "$box/fakebin"
cp "$program" "$helper" "$box/bin/"
ln -s "$fake" "$box/fakebin/systemctl"

systemd-sysusers --inline 'u pelrano - "Pelrano Server" /var/lib/pelrano'
usermod -aG shadow pelrano
useradd --no-create-home --shell /usr/sbin/nologin "$user"
echo "$user:$password" | chpasswd

PATH="$box/fakebin:$PATH" "$box/bin/pelrano" --install-service
chmod 0755 "$box"
if [ -n "$delay" ]; then
    # The installed helper keeps its right under another name; the script in its place waits,
    # then hands the request on to it.
    mv "$box/bin/pelrano-auth" "$box/bin/pelrano-auth.checker"
    printf '#!/bin/sh\nsleep %s\nexec "%s" "$@"\n' "$delay" "$box/bin/pelrano-auth.checker" >"$box/bin/pelrano-auth"
    chmod 0755 "$box/bin/pelrano-auth"
fi
chown -R pelrano:pelrano "$box/home" "$box/data" "$box/config" "$box/run" "$box/state"
echo installed
exec setpriv --reuid=pelrano --regid=pelrano --init-groups -- "$box/bin/pelrano" -s
