/*
 * Moves the message header between its struct and the wire one little-endian word at a time, so
 * neither host byte order nor struct layout reaches the device.
 */
#include "Protocol/NetMsgHeader.h"

#include "util/ByteOrder.h"

namespace qx {

void encodeNetMsgHeader(const NET_MSG_HEADER& header, int netVersion, uint8_t* out) {
  putLE32(out + 0, header.magic);
  putLE32(out + 4, header.msgId);
  putLE32(out + 8, header.bodyLen);
  putLE32(out + 12, header.msgHandle);
  putLE32(out + 16, header.rspCode);
  if (netVersion == 2) putLE32(out + 20, header.payloadOffset);
}

bool decodeNetMsgHeader(const uint8_t* in, size_t length, int netVersion, NET_MSG_HEADER* out) {
  // The length test comes before the first read, and a refused header leaves out untouched.
  if (in == nullptr || out == nullptr || length < netMsgHeaderSize(netVersion)) return false;
  out->magic = getLE32(in + 0);
  out->msgId = getLE32(in + 4);
  out->bodyLen = getLE32(in + 8);
  out->msgHandle = getLE32(in + 12);
  out->rspCode = getLE32(in + 16);
  out->payloadOffset = netVersion == 2 ? getLE32(in + 20) : 0;
  return true;
}

}  // namespace qx
