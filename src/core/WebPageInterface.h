// What the application object needs of a page component. The page classes
// (TWebBasicPage and TWebPage) derive from the web action, which sits in a
// higher layer than the application object's base, so the application
// object sees a page only through this interface: a page component
// implements it next to its component base, and the application object
// reaches it from the component by dynamic_cast. Main thread only.
#pragma once

#include <string>

#include "base/Value.h"
#include "server/htmlbase.h"

namespace tralvo {

class TqkUpdate;
class TWebBasicApp;

// Whether a request for the page must be authenticated.
enum class TWebPageType { wpOpen, wpAuthenticated };
// A live page or a static export.
enum class TWebPageMode { pmDynamic, pmExport };

template <>
const EnumInfo& EnumInfoOf<TWebPageType>();
template <>
const EnumInfo& EnumInfoOf<TWebPageMode>();

class TWebPageInterface {
 public:
  virtual ~TWebPageInterface() = default;

  // The page as a component with the update life cycle (Refresh, IsUpdated,
  // UnUpdate, Tag, Name). The same object as the page itself.
  virtual TqkUpdate& PageComponent() = 0;

  // The application object the page belongs to; nullptr while unlinked.
  virtual TWebBasicApp* WebApp() const = 0;
  virtual void SetWebApp(TWebBasicApp* app) = 0;

  // Setting the page id names the component TheAppID + "_" + id (upper
  // case) and, unless loading, refreshes the page, which loads its sections
  // and defaults from the application's configuration file.
  virtual std::string PageID() const = 0;
  virtual void SetPageID(const std::string& pageId) = 0;

  // The page flags the application object sets from the Pages line.
  virtual TWebPrologue Prologue() const = 0;
  virtual void SetPrologue(TWebPrologue prologue) = 0;
  virtual TWebPageType PageType() const = 0;
  virtual void SetPageType(TWebPageType type) = 0;
  virtual TWebPageMode PageMode() const = 0;
  virtual void SetPageMode(TWebPageMode mode) = 0;

  // Executes the page in export mode, writing its static file. Only with
  // runner information in the hub configuration. Static generation calls it
  // only for pages whose export target lies inside the export directory
  // (TWebBasicApp::ExportTargetOf).
  virtual void ExportNow() = 0;
};

}  // namespace tralvo
