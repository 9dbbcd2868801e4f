#!/usr/bin/env python3
"""A stand-in for the desktop portal's GlobalShortcuts, on the session bus it is started on.

It owns org.freedesktop.portal.Desktop and answers CreateSession and BindShortcuts through
request objects and their Response signal, as the portal does, a little later than the call.
What the "user" does in the desktop's dialog and which keys are pressed is set by the test
through a control object, /org/quillary/StandIn (interface org.quillary.StandIn):

  Answer(s mode)          "confirm" (the default; the trigger is the preferred one), "refuse"
                          (the dialog dismissed: response 1), "fail" (response 2)
  Choose(s id, s trigger) the user picks other keys for shortcut `id`; answered as its
                          trigger_description
  Press(s trigger) -> b   Activated for every live shortcut with this trigger (case ignored)
  Release(s trigger) -> b Deactivated likewise
  Change(s id, s trigger) -> b
                          the user binds shortcut `id` to other keys in the desktop's settings
                          later: ShortcutsChanged for every live session that holds it
  Calls() -> s            what the program asked, as a JSON list of texts

With --no-shortcuts it owns the name but offers no GlobalShortcuts, as desktops before it did.
It prints "ready" once the name is owned.
"""

import json
import sys

from gi.repository import Gio, GLib

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

OTHER_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>"""

REQUEST_XML = """
<node><interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>"""

CONTROL_XML = """
<node>
  <interface name="org.quillary.StandIn">
    <method name="Answer"><arg type="s" direction="in"/></method>
    <method name="Choose"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Press"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Release"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Change"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="b" direction="out"/></method>
    <method name="Calls"><arg type="s" direction="out"/></method>
  </interface>
</node>"""

PORTAL_PATH = "/org/freedesktop/portal/desktop"


class StandIn:
    def __init__(self, bus, offers_shortcuts):
        self.bus = bus
        self.answer = "confirm"
        self.chosen = {}
        self.sessions = {}  # path -> {"id": trigger}
        self.calls = []
        self.tokens = 0
        self.objects = {}
        xml = PORTAL_XML if offers_shortcuts else OTHER_XML
        info = Gio.DBusNodeInfo.new_for_xml(xml)
        bus.register_object(PORTAL_PATH, info.interfaces[0], self.portal_call, self.portal_property, None)
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML)
        bus.register_object("/org/quillary/StandIn", control.interfaces[0], self.control_call, None, None)

    @staticmethod
    def portal_property(_bus, _sender, _path, _iface, name):
        return GLib.Variant("u", 1) if name == "version" else None

    def export(self, path, xml, on_close):
        info = Gio.DBusNodeInfo.new_for_xml(xml)

        def call(_bus, _sender, _path, _iface, _method, _params, invocation):
            on_close()
            invocation.return_value(None)

        self.objects[path] = self.bus.register_object(path, info.interfaces[0], call, None, None)

    def unexport(self, path):
        reg = self.objects.pop(path, None)
        if reg is not None:
            self.bus.unregister_object(reg)

    @staticmethod
    def path_for(sender, token, kind):
        return "%s/%s/%s/%s" % (PORTAL_PATH, kind, sender.lstrip(":").replace(".", "_"), token)

    def respond_later(self, sender, path, code, results):
        # The portal answers the call first and sends the outcome afterwards.
        def respond():
            self.unexport(path)
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            return False

        GLib.timeout_add(30, respond)

    def portal_call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "CreateSession":
            options = params.unpack()[0]
            token = options.get("handle_token", "t%d" % self.tokens)
            self.tokens += 1
            path = self.path_for(sender, token, "request")
            session = self.path_for(sender, options.get("session_handle_token", token), "session")
            self.calls.append("CreateSession")
            self.export(path, REQUEST_XML, lambda: self.unexport(path))
            invocation.return_value(GLib.Variant("(o)", (path,)))
            self.sessions[session] = {}

            def close():
                self.calls.append("Close session")
                self.sessions.pop(session, None)
                self.unexport(session)

            self.export(session, SESSION_XML, close)
            self.respond_later(sender, path, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _parent, options = params.unpack()
            token = options.get("handle_token", "t%d" % self.tokens)
            self.tokens += 1
            path = self.path_for(sender, token, "request")
            self.calls.append("BindShortcuts " + " ".join(
                "%s=%s" % (sid, props.get("preferred_trigger", "")) for sid, props in shortcuts))
            if session not in self.sessions:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Invalid session")
                return
            self.export(path, REQUEST_XML, lambda: self.unexport(path))
            invocation.return_value(GLib.Variant("(o)", (path,)))
            if self.answer != "confirm":
                self.respond_later(sender, path, 1 if self.answer == "refuse" else 2, {})
                return
            bound = {}
            answer = []
            for sid, props in shortcuts:
                trigger = self.chosen.get(sid, props.get("preferred_trigger", ""))
                bound[sid] = trigger
                answer.append((sid, {"description": GLib.Variant("s", props.get("description", "")),
                                     "trigger_description": GLib.Variant("s", trigger)}))
            self.sessions[session] = bound
            self.respond_later(sender, path, 0, {"shortcuts": GLib.Variant("a(sa{sv})", answer)})
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def key_signal(self, name, trigger):
        hit = False
        for session, bound in self.sessions.items():
            for sid, bound_trigger in bound.items():
                if bound_trigger.lower() != trigger.lower():
                    continue
                hit = True
                options = {"activation_token": GLib.Variant("s", "standin-token")} if name == "Activated" else {}
                self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts", name,
                                     GLib.Variant("(osta{sv})", (session, sid, GLib.get_monotonic_time() // 1000,
                                                                 options)))
        return hit

    def change(self, sid, trigger):
        hit = False
        for session, bound in self.sessions.items():
            if sid not in bound:
                continue
            hit = True
            bound[sid] = trigger
            # The desktop sends the whole set of the session, changed or not.
            shortcuts = [(s, {"trigger_description": GLib.Variant("s", t)}) for s, t in bound.items()]
            self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                                 GLib.Variant("(oa(sa{sv}))", (session, shortcuts)))
        return hit

    def control_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        args = params.unpack()
        if method == "Answer":
            self.answer = args[0]
            invocation.return_value(None)
        elif method == "Choose":
            self.chosen[args[0]] = args[1]
            invocation.return_value(None)
        elif method in ("Press", "Release"):
            hit = self.key_signal("Activated" if method == "Press" else "Deactivated", args[0])
            invocation.return_value(GLib.Variant("(b)", (hit,)))
        elif method == "Change":
            invocation.return_value(GLib.Variant("(b)", (self.change(args[0], args[1]),)))
        elif method == "Calls":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.calls),)))


def main():
    offers = "--no-shortcuts" not in sys.argv[1:]
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    stand_in = StandIn(bus, offers)  # noqa: F841 (its objects answer the bus)

    def acquired(_bus, _name):
        print("ready", flush=True)

    def lost(_bus, _name):
        print("portal_standin: cannot own org.freedesktop.portal.Desktop", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
