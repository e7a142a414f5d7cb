// Our stand-in for the host application's library Velmo32: the callback
// Func3 through which a plug-in hands its report records to the host. The
// host registers where the messages go (in the real host they reach its
// user interface); with none registered they are dropped.
#pragma once

extern "C" {
// message, header words 0x10 and 0x08 of the record, the record itself.
int Func3(int message, int word10, int word08, void* record);

using VelmoMessageSink = int (*)(void* context, int message, int word10, int word08,
                                 void* record);
void VelmoSetMessageSink(VelmoMessageSink sink, void* context);
}
