import { useEffect, useState } from 'react';
import { invoke } from './bridge.js';

export default function App() {
  const [binariesReady, setBinariesReady] = useState(null);

  useEffect(() => {
    invoke('check_binaries_ready')
      .then((ready) => setBinariesReady(ready === true))
      .catch(() => setBinariesReady(false));
  }, []);

  if (binariesReady === null) {
    return (
      <div className="container">
        <div className="center-col">
          <div className="logo-mark">▼</div>
          <p>확인 중...</p>
        </div>
      </div>
    );
  }
  return (
    <div className="container">
      <div className="center-col">
        <div className="logo-mark">▼</div>
        <p>{binariesReady ? '준비 완료' : '도구 설치 필요'}</p>
      </div>
    </div>
  );
}
