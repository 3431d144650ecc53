#pragma once
// The motion judge's slow manoeuvres on the ground, from what the simulator
// received against what the service served (part of judgeStream):
//
//   pivot      below 5 kt on the ground: the heading's change over 2 s, in
//              degrees a second. An aircraft turns by rolling round a curve;
//              the nose swung round while it stands or creeps is a pivot on
//              the spot no aircraft makes.
//   pushSpeed  rolling tail first on the ground (a push-back): the true speed
//              over a second against the fastest ground speed the service
//              served for it on the ground 20 to 45 s before (the play-out
//              delay is 30 s), by how much it exceeds 1.25 x that + 0.5 kt.
//   pushEnd    each push the feed served (its fixes moving it on the ground,
//              tail first where the feed tells the heading): how long after
//              the served end (its last moving fix, the play-out delay on)
//              the stream last rolled tail first, beyond a tenth of the
//              served push's time + 3 s. A push that creeps (at half the
//              speed served, or to where the feed stopped it) ends late.
//              Judged where the stream pushed and went on past the bound.
//   wrongEnd   rolling on the ground above 1 kt with the other end first than
//              the feed moved it with where it is (of the places served 20 to
//              45 s before within 25 m, the one served nearest 30 s before;
//              where the feed tells the heading):
//              nose first where it was pushed tail first, or the reverse. The
//              seconds of it a stream. Not measured without a served heading.
//
// A window near a stall of the machine, as measured where it happened
// (Stream::stalls), is excused only as far as that stall explains the rate
// measured (stallSpeedShare): after it the motion comes in a burst. A delay
// of the program's own, with no stall measured near it, is charged.

#include "motion_judge.h"

namespace motionjudge {

void judgeGroundManoeuvres(const Stream& s, const Bounds& b, Verdict& v);

}  // namespace motionjudge
