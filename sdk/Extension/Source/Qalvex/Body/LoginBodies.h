// Parameters of the generation-2 login exchange: what the client sends
// (LoginUser, LoginNet) and what a device may answer (Encryption with the
// nonce to mix into the credentials, IpcVersionList, RandomPassword).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"

enum : uint32_t {
  PARAM_TYPE_LOGIN_USER = 1,
  PARAM_TYPE_LOGIN_NET = 2,
  PARAM_TYPE_IPC_VERSION_LIST = 3,
  PARAM_TYPE_RANDOM_PASSWORD = 4,
  PARAM_TYPE_ENCRYPTION = 5,
};

struct LOGIN_USER_PARAM {
  char userName[32];
  char password[32];
};
static_assert(sizeof(LOGIN_USER_PARAM) == 64);

enum { LOGIN_NET_LAN = 0, LOGIN_NET_WAN = 1 };
struct LOGIN_NET_PARAM {
  uint32_t type;
  uint32_t udpPort;
};
static_assert(sizeof(LOGIN_NET_PARAM) == 8);

enum { IPC_VERSION_MAX = 4 };
struct IPC_VERSION_PARAM {
  PARAM_TEXT platform;
  PARAM_TEXT version;
  PARAM_TEXT url;
};
static_assert(sizeof(IPC_VERSION_PARAM) == 792);

struct RANDOM_PASSWORD_PARAM {
  char superPassword[32];
  char random[32];
};
static_assert(sizeof(RANDOM_PASSWORD_PARAM) == 64);

enum { ENCRYPTION_MD5 = 0, ENCRYPTION_BASE64 = 1 };
struct ENCRYPTION_PARAM {
  uint32_t type;
  char nonce[32];
};
static_assert(sizeof(ENCRYPTION_PARAM) == 36);
static_assert(offsetof(ENCRYPTION_PARAM, nonce) == 4);

int cgi_login_user_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);
int cgi_login_net_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer);
int cgi_ipc_version_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_random_password_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                            PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_encryption_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer);

// One "IpcVersion" item (platform, version, url). 0 or -1.
int get_ipc_version_from_xmlnode(IPC_VERSION_PARAM* item, const TiXmlElement* element, const char* expectedName);

// Reads a PARAM_TEXT child: at most 255 characters, capacity and length set.
int get_param_text_from_xmlnode(PARAM_TEXT* text, const TiXmlElement* element, const char* expectedName);
