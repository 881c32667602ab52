#!/usr/bin/python3
"""A stand-in NetworkManager (python3-dbusmock's template) on the bus in
DBUS_SYSTEM_BUS_ADDRESS, which the journey points at a bus of its own.
  nm_mock.py setup SSID [N]  wait for the service, give it a Wi-Fi device
                             (wlan0) that is on the network "HomeNet", and the
                             board's access point; with N, N such devices
                             (wlan0, wlan1, ...), each with its own home
                             profile and the board's access point in sight
  nm_mock.py state           print the first device's active profile and every profile
"""
import sys
import time

import dbus

NM = 'org.freedesktop.NetworkManager'
DEV = '/org/freedesktop/NetworkManager/Devices/mock_wlan0'
HOME = '/org/freedesktop/NetworkManager/Settings/home'


def bus():
    return dbus.bus.BusConnection(dbus.bus.BUS_SYSTEM)


def setup(ssid, devices=1):
    b = bus()
    deadline = time.monotonic() + 10
    while not b.name_has_owner(NM):
        if time.monotonic() > deadline:
            sys.exit('the stand-in NetworkManager did not come up')
        time.sleep(0.05)
    mock = dbus.Interface(b.get_object(NM, '/org/freedesktop'), 'org.freedesktop.DBus.Mock')
    manager = dbus.Interface(b.get_object(NM, '/org/freedesktop/NetworkManager'), NM)
    for n in range(devices):
        suffix = '' if n == 0 else str(n)
        dev = DEV[:-1] + str(n)
        mock.AddWiFiDevice(f'mock_wlan{n}', f'wlan{n}', 100)
        mock.AddAccessPoint(dev, f'home_ap{suffix}', 'HomeNet', f'00:11:22:33:4{n}:55', 2, 2412, 54000, 80, 0x100)
        mock.AddWiFiConnection(dev, f'home{suffix}', 'HomeNet', 'wpa-psk')
        manager.ActivateConnection(HOME + suffix, dev, f'/org/freedesktop/NetworkManager/AccessPoint/home_ap{suffix}')
        mock.AddAccessPoint(dev, f'board_ap{suffix}', ssid, f'00:11:22:33:4{n}:66', 2, 2412, 54000, 90, 0x100)


def state():
    b = bus()
    props = lambda path: dbus.Interface(b.get_object(NM, path), 'org.freedesktop.DBus.Properties')
    active = props(DEV).Get(NM + '.Device', 'ActiveConnection')
    profile = props(active).Get(NM + '.Connection.Active', 'Connection') if active != '/' else '-'
    print('active', profile)
    for p in props('/org/freedesktop/NetworkManager/Settings').Get(NM + '.Settings', 'Connections'):
        print('profile', p)


if __name__ == '__main__':
    if sys.argv[1] == 'setup':
        setup(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    else:
        state()
