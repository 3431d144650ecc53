#pragma once
// The motion judge's speeds against the speeds served where the aircraft is,
// from what the simulator received against what the service served (part of
// judgeStream; none is measured without the feed):
//
//   surge      on the ground: the true speed over a second (a line fitted
//              through its updates) against the fastest speed served within
//              5 s of the feed's moment where it is, by how much it exceeds
//              that + 5 % + 1 kt. A roll that slows for a turn-off and then
//              races to catch up shows here. (Tail first, a push-back: the
//              pushSpeed figure's.)
//   firmStop   on the ground: braking from one second to the next to under
//              25 kt (the end of a stop, a turn-off) against
//              the firmest braking served within 5 s of the feed's moment
//              where it is, by how much it exceeds 1.25 x that + 1.5 kt/s (and
//              3 kt/s where the feed brakes more gently or not at all). A roll
//              that keeps its speed and then stops late and hard shows here.
//   rotation   at each lift-off from a roll: the true speed there (a
//              parabola fitted through the second's updates before it, at its
//              end) against the speed served at the feed's lift-off nearest it
//              (between the last fix on the ground and the first aloft, where
//              the roll's served gain meets the climb's), the difference in kt.
//   slowAloft  in the air where the feed's fixes of its flight ended (its
//              moment, the play-out delay before, 5 s or more past the last
//              fix): the true speed over a second against the speed of that
//              last fix, by how much it is slower than that less 10 % and 5 kt.
//
// "Where it is": of the feed's places served 10 to 90 s before within 25 m
// (and half a second's roll at the speed served there), the one served
// nearest the play-out delay before; a place no fix of the feed comes near
// (held aside, its own way after the fixes ended) is not judged against them.
// A window near a stall of the machine is excused as far as that stall
// explains the speed measured (stallSpeedShare), an acceleration across one
// as the accel figure's is.

#include "motion_judge.h"

namespace motionjudge {

void judgeServedSpeeds(const Stream& s, const Bounds& b, Verdict& v);

}  // namespace motionjudge
