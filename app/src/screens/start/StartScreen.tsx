import { useEffect, useState } from 'react';
import { IS_HOST, deviceInfo, type DeviceIdentity } from '../../lib/shell';

// The first page the application shows while its screens are being built out.
export function StartScreen() {
  const [device, setDevice] = useState<DeviceIdentity | null>(null);

  useEffect(() => {
    let live = true;
    deviceInfo().then(
      (info) => live && setDevice(info),
      (error: unknown) => console.warn('[shell] không đọc được thông tin máy', error),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="start" data-testid="start-screen">
      <section className="start__card">
        <div className="start__logo" aria-hidden="true">N</div>
        <h1 className="start__title">Norvanta Teacher</h1>
        <p className="start__subtitle">Lớp học trực tuyến dành cho giáo viên</p>
        <ul className="start__facts">
          <li data-testid="start-shell">{IS_HOST ? 'Ứng dụng máy tính' : 'Trình duyệt'}</li>
          {device && <li data-testid="start-device">{device.label}</li>}
        </ul>
      </section>
    </main>
  );
}
