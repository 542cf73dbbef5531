#!/usr/bin/python3
"""A scripted firewalld on the D-Bus system bus of DBUS_SYSTEM_BUS_ADDRESS: it owns
org.fedoraproject.FirewallD1 and answers the calls of the firewall probe from its arguments.

  firewalld_peer.py --zone public --ports 8080/tcp --services pelrano --enabled pelrano [--panic]
                    [--hang METHOD] [--version 1.3.3]

--hang METHOD leaves that call without an answer. Every call is printed on standard output, one
line each, flushed, after "ready" once the name is owned."""

import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.fedoraproject.FirewallD1"
PATH = "/org/fedoraproject/FirewallD1"
ZONE = NAME + ".zone"

parser = argparse.ArgumentParser()
parser.add_argument("--zone", default="public")
parser.add_argument("--ports", default="", help="port/protocol,... open in the zone")
parser.add_argument("--services", default="", help="services firewalld knows")
parser.add_argument("--enabled", default="", help="services enabled in the zone")
parser.add_argument("--panic", action="store_true")
parser.add_argument("--hang", default="")
parser.add_argument("--version", default="1.3.3")
args = parser.parse_args()


def items(text):
    return [item for item in text.split(",") if item]


class Firewalld(dbus.service.Object):
    def called(self, method, *arguments):
        print(method, *arguments, flush=True)
        return method == args.hang

    @dbus.service.method(NAME, out_signature="b", async_callbacks=("reply", "error"))
    def queryPanicMode(self, reply, error):
        if not self.called("queryPanicMode"):
            reply(args.panic)

    @dbus.service.method(NAME, out_signature="s", async_callbacks=("reply", "error"))
    def getDefaultZone(self, reply, error):
        if not self.called("getDefaultZone"):
            reply(args.zone)

    @dbus.service.method(NAME, out_signature="as", async_callbacks=("reply", "error"))
    def listServices(self, reply, error):
        if not self.called("listServices"):
            reply(dbus.Array(items(args.services), signature="s"))

    @dbus.service.method(ZONE, in_signature="sss", out_signature="b", async_callbacks=("reply", "error"))
    def queryPort(self, zone, port, protocol, reply, error):
        if not self.called("queryPort", zone, port, protocol):
            reply(zone == args.zone and f"{port}/{protocol}" in items(args.ports))

    @dbus.service.method(ZONE, in_signature="ss", out_signature="b", async_callbacks=("reply", "error"))
    def queryService(self, zone, service, reply, error):
        if not self.called("queryService", zone, service):
            reply(zone == args.zone and service in items(args.enabled))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.called("Get", interface, name)
        if interface == NAME and name == "version":
            return args.version
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")


DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
owned = dbus.service.BusName(NAME, bus)
service = Firewalld(bus, PATH)
print("ready", flush=True)
GLib.MainLoop().run()
