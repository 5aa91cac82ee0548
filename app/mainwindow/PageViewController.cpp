#include "PageViewController.h"
