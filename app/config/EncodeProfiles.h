// The encode page's choices, built from the channel's encode profiles: which
// resolutions a stream offers, the frame rates and bitrates of an entry, the
// video norm adjustment of the top frame rate, the resolution and H.264
// profile texts, and the edited record built from the selected items.
// Everything here is plain data in, plain data out; the page owns the widgets.
//
// Profiles and records come from the device: counts are capped at their
// arrays, lists end at their first 0 and a selector index outside its list
// keeps the record's own value.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "QXConfigRecords.h"

namespace EncodeProfiles {

// "D1" ... "896*512" for codes 0 to 42, "E_QX_RESO_BUTT" for any other.
QString resolutionName(int code);

// H.264 profile selector: item 0 is profile 1, item 1 is 3, item 2 is 2.
int profileItemForValue(int value);  // -1 for a value without an item
int profileValueForItem(int item);   // 0 for no item

// The entries in use of a channel's table (profileNum capped at 0..32).
std::vector<tagQX_ENC_PROFILE> channelProfiles(const tagQX_ENC_PROFILE_TABLE& table);

// A device that converts frame rates shows its top main-stream rate in the
// norm's terms: 25 or more becomes 30 for NTSC (1) and 25 for PAL (0).
void adjustForNorm(tagQX_ENC_PROFILE& profile, bool noTrans, int norm);

// Indexes into total of the entries offered for a stream: for the main
// stream one per main resolution (the first wins); for the sub stream every
// entry whose main resolution is mainResolution. Entries taken are adjusted
// for the norm in place.
std::vector<int> streamEntries(std::vector<tagQX_ENC_PROFILE>& total, bool sub, int mainResolution, bool noTrans,
                               int norm);

const tagQX_RESO_PROFILE& streamOf(const tagQX_ENC_PROFILE& entry, bool sub);
tagQX_ENC_CFG& streamOf(tagQX_CHN_ENC_INFO& record, bool sub);
const tagQX_ENC_CFG& streamOf(const tagQX_CHN_ENC_INFO& record, bool sub);

// A stream's offered rates up to their first 0.
std::vector<int64_t> frameRates(const tagQX_RESO_PROFILE& stream);
std::vector<int64_t> bitRates(const tagQX_RESO_PROFILE& stream);
int indexOf(const std::vector<int64_t>& values, int64_t value);  // -1 when absent

// The rate lists of one resolution entry and the items they select.
struct RateChoice {
  std::vector<int64_t> frameRates, bitRates;
  int frameIndex = -1, bitIndex = -1;
};
// The lists of entry for the record's own values (as after a read).
RateChoice ratesFor(const tagQX_ENC_PROFILE& entry, bool sub, const tagQX_CHN_ENC_INFO& working);

// The lists as the page shows them: a rate of the record that the lists do
// not offer (a device may run at settings its table leaves out) is added at
// the end and selected, so the page shows what the device answered. Lying
// outside the entry's lists, that item keeps the record's own value in
// editedRecord. Values of 0 or less name no rate and are not added.
RateChoice withRecordsRates(RateChoice choice, const tagQX_ENC_CFG& stream);

// A new resolution entry for the shown stream: the stream takes the entry's
// resolution and keeps its rates where the entry offers them, else the
// entry's defaults. A new main resolution moves the sub stream to the
// entry's sub-stream resolution and defaults.
RateChoice applyResolution(tagQX_CHN_ENC_INFO& working, const tagQX_ENC_PROFILE& entry, bool sub);

// What the stream's selectors show.
struct StreamSelection {
  bool sub = false;
  int resolution = -1;  // index into the offered entries
  int frameRate = -1;   // index into the entry's frame rates
  int bitRate = -1;     // index into the entry's bitrates
  bool audio = false;
  bool profileShown = false;
  int profileItem = -1;
};

// The working record with the shown stream's selection applied; a selector
// without a valid item leaves its field as the record has it.
tagQX_CHN_ENC_INFO editedRecord(const tagQX_CHN_ENC_INFO& working, const std::vector<tagQX_ENC_PROFILE>& total,
                                const std::vector<int>& entries, const StreamSelection& selection);

// Whether a channel with these profiles offers both streams of record: the
// main resolution with its frame rate and bitrate, and an entry of that main
// resolution with the sub stream's resolution, frame rate and bitrate. A copy
// goes only to channels that do.
bool profilesOffer(std::vector<tagQX_ENC_PROFILE> profiles, const tagQX_CHN_ENC_INFO& record, bool noTrans,
                   int norm);

}  // namespace EncodeProfiles
