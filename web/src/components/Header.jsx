import { invoke } from '../bridge.js';
import { APP_VERSION, PRODUCT_NAME, PUBLISHER_SITE } from '../lib/settings.js';

export function LogoMark() {
  return <div className="logo-mark">▼</div>;
}

function openSite(e) {
  e.preventDefault();
  invoke('open_url', { url: PUBLISHER_SITE.url }).catch(() => {});
}

export function Header({ showSiteLink = false }) {
  return (
    <header className="header">
      <LogoMark />
      <div className="header-title">
        <h1>{PRODUCT_NAME}</h1>
        <span className="version-badge" title={`v${APP_VERSION}`}>
          <b>v{APP_VERSION}</b>
        </span>
      </div>
      {showSiteLink && (
        <a
          className="brand-link"
          href={PUBLISHER_SITE.url}
          title={PUBLISHER_SITE.title}
          onClick={openSite}
        >
          <span className="brand-text">{PUBLISHER_SITE.text}</span>
        </a>
      )}
    </header>
  );
}
