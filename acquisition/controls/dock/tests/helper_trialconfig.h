#pragma once

// A small configuration for the voltage-protocol tab.
//   byte 0: range (bits 0-1), a switch (bit 2)
//   byte 1: protocol number (bits 0-1), apply strobe (bit 7)
//   byte 2: holding voltage, offset binary from -100 mV
//   byte 3: parameter A, byte 4: parameter B, byte 5: constant "gain"
// A and B do not write by themselves: only a protocol that uses them sends them.
namespace docktest {

inline const char *trialConfigText()
{
    return R"(
confbytes 8
tab Main
param Range
type radio
number 2
names 2\snA 20\snA
range 0 2 nA
range 1 20 nA
confmask 0 0x01 0
confmask 1 0x02 0
param Switch
type check
names Switch
confmask 0 0x04 0
param Gain
type checkbutton
names High\sgain
constantcontrol 0 gain 1 10
confmask 0 0x08 0
trialtab Protocols
param Protocol
type value
maintrialparam
names n
trialparam 0 3 1
numbits 2
confmask 0 0x01 1
confmask 1 0x02 1
param vhold
type value
isvc
rcesthold
names mV
trialparam -100 100 1
numbits 8
confmask 0 0x01 2
confmask 1 0x02 2
confmask 2 0x04 2
confmask 3 0x08 2
confmask 4 0x10 2
confmask 5 0x20 2
confmask 6 0x40 2
confmask 7 0x80 2
param A
type value
disabledwrite
cestamp
names mV
trialparam 0 15 1
numbits 4
default 5
confmask 0 0x01 3
confmask 1 0x02 3
confmask 2 0x04 3
confmask 3 0x08 3
param B
type value
disabledwrite
names ms
trialparam 0 15 1
numbits 4
default 9
confmask 0 0x01 4
confmask 1 0x02 4
confmask 2 0x04 4
confmask 3 0x08 4
param Gain
type value
isconstant gain
names x
trialparam 1 10 1
numbits 4
default 1
confmask 0 0x01 5
confmask 1 0x02 5
confmask 2 0x04 5
confmask 3 0x08 5
applytrial 0x80 1
trialimage 0 holdingVoltage001.png 1
trialimage 1 ramp.png 6
trialimage 2 seal.png 5
trialimage 3 tri.png 0b111
trialrule 3 p2 < 10
)";
}

} // namespace docktest
