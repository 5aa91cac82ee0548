// Listener interfaces of the SDK and the adapters that wrap the application's
// C callbacks (function pointer + context) in them.
#pragma once

#include "SurveillanceSDK.h"

// No virtual destructor: owners delete the adapters as their concrete type.
class OnMediaRenderListener {
 public:
  virtual void onRenderFrame(MEDIA_FRAME_DESC* frame) = 0;

 protected:
  // Being protected, it stops a delete through the interface pointer at compile time; without a
  // virtual destructor such a delete would be undefined behaviour.
  ~OnMediaRenderListener() = default;
};

class OnMediaRecordListener {
 public:
  virtual void onRecordFrame(MEDIA_FRAME_DESC* frame) = 0;

 protected:
  ~OnMediaRecordListener() = default;
};

class OnDeviceFoundListener {
 public:
  // Public and virtual, unlike in the two media listeners, so an adapter may be deleted through
  // this interface.
  virtual ~OnDeviceFoundListener() = default;
  virtual void onDeviceFound(DEVICE_LOCATION_DESC* device) = 0;
};

// Holds the context as a plain pointer and does not own it: the application keeps it valid for as
// long as frames can arrive.
class CocoaOnMediaRenderListener final : public OnMediaRenderListener {
 public:
  CocoaOnMediaRenderListener(MediaFrameCallbackFn callback, void* context) : callback_(callback), context_(context) {}
  void onRenderFrame(MEDIA_FRAME_DESC* frame) override {
    // A null callback is allowed and turns the listener into one that drops its frames.
    if (callback_) callback_(frame, context_);
  }

 private:
  MediaFrameCallbackFn callback_;
  void* context_;
};

class CocoaOnMediaRecordListener final : public OnMediaRecordListener {
 public:
  CocoaOnMediaRecordListener(MediaFrameCallbackFn callback, void* context) : callback_(callback), context_(context) {}
  void onRecordFrame(MEDIA_FRAME_DESC* frame) override {
    if (callback_) callback_(frame, context_);
  }

 private:
  MediaFrameCallbackFn callback_;
  void* context_;
};

class CocoaOnDeviceFoundListener final : public OnDeviceFoundListener {
 public:
  CocoaOnDeviceFoundListener(DeviceFoundCallbackFn callback, void* context) : callback_(callback), context_(context) {}
  void onDeviceFound(DEVICE_LOCATION_DESC* device) override {
    if (callback_) callback_(device, context_);
  }

 private:
  DeviceFoundCallbackFn callback_;
  void* context_;
};

// Stands alone, with no interface above it; the virtual members let a subclass replace the
// delivery.
class CocoaOnDeviceStatusListener {
 public:
  CocoaOnDeviceStatusListener(DeviceStatusCallbackFn callback, void* context) : callback_(callback), context_(context) {}
  virtual ~CocoaOnDeviceStatusListener() = default;
  virtual void onDeviceStatus(DEVICE_STATUS_DESC event) {
    // The context comes first in this callback type, whereas the frame and device callbacks take
    // it last.
    if (callback_) callback_(context_, event);
  }

 private:
  DeviceStatusCallbackFn callback_;
  void* context_;
};
