// Sending a band while the next one is drawn.
//
// A rendered band's rows go out at the NEXTBAND that follows it, and while
// they are trimmed, packed and written, GDI waits. With a processor to spare
// the band is handed to a sender instead: the device takes a second band
// surface for the next band, and the sender's thread sends the rendered one,
// from a copy of the device block, exactly as NEXTBAND would have. The
// copy's head, pen and motion state is taken back into the device block when
// the band has gone, before anything else reads or writes it. Sending leaves
// the rows it sent white, as in place, so the surface the device gets back
// at the next hand-over needs clearing only below them.
//
// So one band at most is under way. It is finished (waited for and taken
// back) by the next NEXTBAND, before any band that is not a raster band is
// handed out, and by every other call that can write to the job or read the
// state sending leaves behind: CONTROL's other escapes, ENABLE, DISABLE, and
// any write to the job. A failed write shows where the band is finished,
// which may be the NEXTBAND after the one that handed it over: the job is
// withdrawn all the same, and nothing after the failure is written.
//
// Bands are sent in place as before when the debug log or DebugDriver is on
// (their lines must stay in order with the calls), with edge taper or
// DmCompatible, on a single processor, and for gray or small surfaces, where
// the hand-over costs more than it saves.
#pragma once

#include <cstdint>

namespace lumeric {

struct DeviceState;
struct PDEVICE;

// Whether dev's rendered band would be handed to a sender.
bool CanSendAhead(const PDEVICE* dev);

// Hands the rendered band (dev->yRasterPending) to dev's sender, after the
// band before it has gone, and gives the device the other surface, whose top
// *white rows are white. kEarlierFailed: the band before failed, and this
// one is not sent. kNotHanded: no sender could take it; the caller sends the
// band in place.
enum class HandOver { kHanded, kEarlierFailed, kNotHanded };
HandOver SendAhead(PDEVICE* dev, int32_t* white);

// Waits for dev's band under way, if any, and takes back what sending it
// changed in the device block. 1, or 0 when its sending failed (reported
// once).
int FinishSending(PDEVICE* dev);
// The same for every device context's band under way.
void FinishAllSending();
// True while a band of some device context is under way (cheap to ask).
bool AnySendingAhead();
// True on a sender's own thread.
bool OnSenderThread();

// Ends the device's sender (its device context ends): waits for it and
// forgets it.
void DropSender(DeviceState& state);

namespace testing {
// Off: every band is sent in place, as with a single processor; answers the
// previous choice. minBytes: the smallest surface handed over (default 64 KB).
bool SetSendAhead(bool on);
void SetSendAheadMinBytes(uint32_t minBytes);
// The senders' threads wait so long before each band, so that bands queue.
void SetSenderDelay(int micros);
// Bands handed to a sender so far, and those of them whose sending failed.
int BandsHandedOver();
int HandedBandsFailed();
}  // namespace testing

}  // namespace lumeric
